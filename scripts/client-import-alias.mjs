#!/usr/bin/env node
// Rewrites the web client's relative imports that climb two or more folders ("../../x")
// into the client-root alias ("@/x"). Imports within a folder or from its parent ("./x",
// "../x") are left as they are. Covers static and dynamic imports, re-exports, side-effect
// imports and vi.mock / vi.importActual paths. Safe to run again: converted files no longer
// match. Files outside the client's source folders (e2e/, build/, node_modules/, dist/) and
// the config files at the client root are left alone.
//
//   node scripts/client-import-alias.mjs          rewrite and list the changed files
//   node scripts/client-import-alias.mjs --check  list what would change; exit 1 if anything would
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

const root = resolve(import.meta.dirname, "../client");
const SKIP = new Set([
  "node_modules",
  "dist",
  "e2e",
  "build",
  "test-results",
  "playwright-report",
]);
const check = process.argv.includes("--check");

function* sources(folder) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (!SKIP.has(name) && !name.startsWith(".")) yield* sources(path);
    } else if (/\.(ts|tsx)$/.test(name) && folder !== root) {
      yield path;
    }
  }
}

// the quoted path of: from "…", import "…", import("…"), vi.mock("…"), vi.importActual("…")
const SPECIFIER =
  /(\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.(?:mock|doMock|unmock|importActual|importMock)\s*\(\s*)(["'])(\.\.\/\.\.\/[^"'\n]*)\2/g;

let changed = 0;
for (const file of sources(root)) {
  const text = readFileSync(file, "utf8");
  const next = text.replace(SPECIFIER, (whole, lead, quote, spec) => {
    const target = resolve(dirname(file), spec);
    const inside = relative(root, target);
    if (inside.startsWith("..") || inside.split(sep).includes("node_modules"))
      return whole;
    return `${lead}${quote}@/${inside.split(sep).join("/")}${quote}`;
  });
  if (next === text) continue;
  changed++;
  console.log(relative(root, file));
  if (!check) writeFileSync(file, next);
}
console.log(
  `${changed} file(s) ${check ? "would change" : "changed"} (imports that climb two or more folders now use "@/")`,
);
if (check && changed > 0) process.exitCode = 1;
