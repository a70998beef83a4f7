import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { loadOverlayKit } from "@/ui/overlayKit";

afterEach(() => cleanup());

// The overlay parts load after the first screen in the app; tests that render (those with a
// page) have them in place.
if (typeof document !== "undefined") await loadOverlayKit();
