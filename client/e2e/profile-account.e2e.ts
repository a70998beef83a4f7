import { expect, test, type Page } from "@playwright/test";
import { freshOwner } from "./accounts";
import { openSignedInWindow } from "./helpers";

const PASSWORD = "senha-forte-1";
// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNk+A8AAQUBAScY42YAAAAASUVORK5CYII=",
  "base64",
);

const hideDesktopBanner = (page: Page) =>
  page.evaluate(() => localStorage.setItem("kvor:desktop-banner-dismissed", String(Date.now())));

test("a photo is chosen, previewed, saved, shown with its version and removed; a non-image is refused", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "foto", PASSWORD);
  const { page, problems, close } = await openSignedInWindow(browser, {
    email: owner.email,
    password: PASSWORD,
  });
  await hideDesktopBanner(page);
  await page.goto(`/c/${owner.enterprise.uuid}/profile/profile-user`);
  await page.getByRole("button", { name: "Alterar", exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name: "Trocar a cor do avatar" });
  await dialog.getByRole("tab", { name: "Foto" }).click();

  await dialog.getByTestId("avatar-file").setInputFiles({
    name: "x.svg",
    mimeType: "image/svg+xml",
    buffer: Buffer.from("<svg onload='alert(1)'/>"),
  });
  await expect(dialog.getByRole("alert")).toHaveText("Escolha uma imagem PNG, JPG ou WebP.");
  await expect(dialog.getByRole("button", { name: "Salvar foto" })).toBeDisabled();

  await dialog
    .getByTestId("avatar-file")
    .setInputFiles({ name: "me.png", mimeType: "image/png", buffer: PNG });
  await expect(dialog.getByTestId("avatar-preview")).toHaveAttribute("src", /^blob:/);
  await dialog.getByRole("button", { name: "Salvar foto" }).click();
  await expect(page.getByText("Foto atualizada")).toBeVisible();
  await expect(dialog).toBeHidden();
  const photo = page.getByTestId("profile-photo");
  await expect(photo).toHaveAttribute("src", /\/api\/users\/photos\/[0-9a-f-]{36}\?v=1$/);
  await expect.poll(() => photo.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1);

  await page.getByRole("button", { name: "Remover foto" }).click();
  await expect(page.getByText("Foto removida")).toBeVisible();
  await expect(photo).toBeHidden();
  expect(problems).toEqual([]);
  await close();
});

test("the account is deleted only with the exact e-mail and the password; the session ends", async ({
  browser,
  request,
}) => {
  const owner = await freshOwner(request, "adeus", PASSWORD);
  const { page, close } = await openSignedInWindow(browser, { email: owner.email, password: PASSWORD });
  await hideDesktopBanner(page);
  await page.goto(`/c/${owner.enterprise.uuid}/profile/profile-user?tab=danger_zone`);
  await page.getByRole("button", { name: "Excluir minha conta" }).click();
  const dialog = page.getByRole("dialog", { name: "Excluir conta" });
  const confirm = dialog.getByRole("button", { name: "Excluir conta" });
  // the enterprise she is alone in is listed as a loss
  await dialog.getByRole("button", { name: /O que você vai perder \(1 empresa\)/ }).click();

  await dialog.getByPlaceholder(owner.email).fill(owner.email.toUpperCase());
  await dialog.getByLabel("Senha atual").fill(PASSWORD);
  await expect(confirm).toBeDisabled();
  await dialog.getByPlaceholder(owner.email).fill(owner.email);
  await dialog.getByLabel("Senha atual").fill("errada-123");
  await confirm.click();
  await expect(dialog.getByText(/senha/i).last()).toBeVisible();
  await expect(page).toHaveURL(/tab=danger_zone/);

  await dialog.getByLabel("Senha atual").fill(PASSWORD);
  await confirm.click();
  await expect(page).toHaveURL(/\/login/, { timeout: 10_000 });
  const again = await request.post("/api/auth", { data: { email: owner.email, password: PASSWORD } });
  expect(again.status()).toBe(403);
  expect(((await again.json()) as { can_recover?: boolean }).can_recover).toBe(true);
  await close();
});
