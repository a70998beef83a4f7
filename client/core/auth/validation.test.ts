import { describe, expect, it } from "vitest";
import { PHONE_PATTERN, signUpSchema } from "./signUpValidation";
import { inviteSignUpSchema, newPasswordSchema, passwordProblem } from "./validation";

const valid = {
  name: "Ana",
  email: "ana@example.com",
  phone: "+5511912345678",
  password: "abcdefg1",
  confirmPassword: "abcdefg1",
  terms: true,
};

function firstIssue(input: Record<string, unknown>) {
  const result = signUpSchema.safeParse({ ...valid, ...input });
  return result.success
    ? null
    : { path: result.error.issues[0]?.path.join("."), message: result.error.issues[0]?.message };
}

describe("sign-up rules", () => {
  it.each([
    [{}, null],
    [{ name: "  " }, { path: "name", message: "error_name_required" }],
    [{ email: "ana@" }, { path: "email", message: "error_email_invalid" }],
    [{ phone: "" }, { path: "phone", message: "error_phone_required" }],
    [{ phone: "11912345678" }, { path: "phone", message: "error_phone_invalid" }],
    [{ phone: "+0123" }, { path: "phone", message: "error_phone_invalid" }],
    // the right shape, but no such number in Brazil's numbering plan (area code 00)
    [{ phone: "+5500912345678" }, { path: "phone", message: "error_phone_invalid" }],
    [{ phone: "+14155552671" }, null],
    [{ phone: "+351912345678" }, null],
    [
      { password: "abcdefgh", confirmPassword: "abcdefgh" },
      { path: "password", message: "error_password_contain" },
    ],
    [
      { password: "abc1", confirmPassword: "abc1" },
      { path: "password", message: "error_password_quantity" },
    ],
    [
      { password: "12345678", confirmPassword: "12345678" },
      { path: "password", message: "error_password_contain" },
    ],
    [{ confirmPassword: "" }, { path: "confirmPassword", message: "error_confirm_password_required" }],
    [{ confirmPassword: "abcdefg2" }, { path: "confirmPassword", message: "error_different_password" }],
    [{ terms: false }, { path: "terms", message: "error_terms" }],
  ])("%j → %j", (input, issue) => expect(firstIssue(input)).toEqual(issue));

  it.each([
    ["+5", false],
    ["+55", true],
    ["+123456789012345", true],
    ["+1234567890123456", false],
  ])("phone %s valid: %s", (phone, ok) => expect(PHONE_PATTERN.test(phone)).toBe(ok));
});

describe("invitation sign-up checks, in order", () => {
  it.each([
    ["abc", "abc", "error_password_quantity"],
    ["abcdefgh", "x", "error_password_contain"],
    ["abcdefg1", "abcdefg2", "passwords_differ"],
    ["abcdefg1", "abcdefg1", null],
  ])("%s / %s → %s", (password, confirmation, problem) => {
    const result = inviteSignUpSchema.safeParse({
      name: "Ana",
      email: "ana@example.com",
      password,
      confirmation,
    });
    expect(result.success ? null : result.error.issues[0]?.message).toBe(problem);
  });
});

// The server's rule (auth/password_problem): 8 to 128 bytes with an ASCII letter and a digit.
describe("the one password rule", () => {
  it.each([
    ["abcdefg1", null],
    ["1234567a", null],
    ["abc1", "error_password_quantity"],
    ["abcdefgh", "error_password_contain"],
    ["12345678", "error_password_contain"],
    ["éééééé12", "error_password_contain"],
    ["a1" + "x".repeat(126), null],
    ["a1" + "x".repeat(127), "error_password_too_long"],
    ["a1" + "é".repeat(63), null],
    ["a1" + "é".repeat(64), "error_password_too_long"],
  ])("%s → %s", (password, problem) => expect(passwordProblem(password)).toBe(problem));
});

describe("new password", () => {
  it.each([
    [{ password: "12345", confirmPassword: "12345" }, "error_password_quantity"],
    [{ password: "123456", confirmPassword: "123456" }, "error_password_quantity"],
    [{ password: "abcdefgh", confirmPassword: "abcdefgh" }, "error_password_contain"],
    [{ password: "abcdefg1", confirmPassword: "abcdefg2" }, "passwords_mismatch"],
    [{ password: "abcdefg1", confirmPassword: "abcdefg1" }, null],
  ])("%j → %s", (form, message) => {
    const result = newPasswordSchema.safeParse(form);
    expect(result.success ? null : result.error.issues[0]?.message).toBe(message);
  });
});
