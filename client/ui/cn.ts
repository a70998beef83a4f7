import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names, letting later Tailwind classes override earlier ones. */
export const cn = (...values: ClassValue[]) => twMerge(clsx(values));
