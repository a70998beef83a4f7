/**
 * The mark beside the environment chat's title: the environment's emoji when its picture is
 * one (a short text that is not an address), else its colour.
 */
export function environmentBadge(
  photo: string | null | undefined,
  color: string | null | undefined,
): { emoji: string | null; color: string | null } {
  const text = (photo ?? "").trim();
  const isEmoji =
    text.length > 0 && text.length <= 16 && !/[/.:]/.test(text) && /\p{Extended_Pictographic}/u.test(text);
  return { emoji: isEmoji ? text : null, color: color ?? null };
}
