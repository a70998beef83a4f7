import { readdirSync, readFileSync, existsSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Plugin } from "vite";

const root = resolve(import.meta.dirname, "../locales");
const route = /^\/locales\/([A-Za-z-]+)\/translation\.json(?:\?.*)?$/;

/**
 * Serves the translation tables at /locales/<lang>/translation.json in development
 * and writes them to the same paths in the build, checking that each parses.
 */
export function translationTables(): Plugin {
  return {
    name: "kvor-translation-tables",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const match = route.exec(req.url ?? "");
        const file = match ? join(root, match[1], "translation.json") : "";
        if (!match || !existsSync(file)) return next();
        res.setHeader("Content-Type", "application/json; charset=utf-8");
        res.end(readFileSync(file));
      });
    },
    generateBundle() {
      for (const lang of readdirSync(root)) {
        const source = readFileSync(join(root, lang, "translation.json"), "utf8");
        JSON.parse(source);
        this.emitFile({ type: "asset", fileName: `locales/${lang}/translation.json`, source });
      }
    },
  };
}
