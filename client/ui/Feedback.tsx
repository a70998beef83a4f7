import { useEffect } from "react";
import { cn } from "./cn";
import { preloadToasts, useSonner } from "./toast";
import { enterpriseGlance, letterColour, type EnterpriseLike } from "../core/shared/avatar";

/** The toast area: bottom right, 320 px wide, 24 px from the edges, following the theme. */
export function Toaster({ dark }: { dark: boolean }) {
  const sonner = useSonner();
  useEffect(preloadToasts, []);
  if (!sonner) return null;
  return (
    <sonner.Toaster
      position="bottom-right"
      theme={dark ? "dark" : "light"}
      offset={24}
      toastOptions={{ style: { width: 320 } }}
      richColors
      closeButton
    />
  );
}

export function Skeleton({ className }: { className?: string }) {
  return (
    <div
      aria-hidden="true"
      className={cn("animate-pulse rounded-md bg-zinc-200 dark:bg-zinc-800", className)}
    />
  );
}

export function Spinner({ label, className }: { label: string; className?: string }) {
  return (
    <div role="status" className={cn("flex items-center justify-center p-6", className)}>
      <span
        aria-hidden="true"
        className="h-6 w-6 animate-spin rounded-full border-2 border-brand-500 border-t-transparent"
      />
      <span className="sr-only">{label}</span>
    </div>
  );
}

/** A round avatar: the photo, else the first letter on its letter colour. */
export function Avatar({
  name,
  photo,
  color,
  size = 32,
  className,
}: {
  name: string;
  photo?: string | null;
  color?: string | null;
  size?: number;
  className?: string;
}) {
  const letter = name.trim().charAt(0).toUpperCase();
  const style = { width: size, height: size, fontSize: Math.round(size * 0.45) };
  if (photo)
    return (
      <img src={photo} alt={name} style={style} className={cn("rounded-full object-cover", className)} />
    );
  return (
    <span
      role="img"
      aria-label={name}
      style={{ ...style, backgroundColor: color ?? letterColour(letter) }}
      className={cn(
        "inline-flex items-center justify-center rounded-full font-semibold text-white",
        className,
      )}
    >
      {letter}
    </span>
  );
}

export function EnterpriseAvatar({
  enterprise,
  size = 32,
  className,
}: {
  enterprise: EnterpriseLike | null | undefined;
  size?: number;
  className?: string;
}) {
  const glance = enterpriseGlance(enterprise);
  return (
    <Avatar
      name={glance.letter || glance.name}
      photo={glance.photo}
      color={glance.color}
      size={size}
      className={className ?? ""}
    />
  );
}
