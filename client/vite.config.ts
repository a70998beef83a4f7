import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { loadBuildSettings } from "./build/settings.ts";
import { translationTables } from "./build/translation-tables.ts";

const reactRouterBuild = (file: string) =>
  `${import.meta.dirname}/node_modules/react-router/dist/production/${file}`;

// The web client is built from the folders of this directory (core/, chat/, …);
// index.html sits here too. The build settings come from ../config (or KVOR_CONFIG)
// and are fixed into the bundle as `__KVOR_SETTINGS__`.
export default defineConfig({
  root: import.meta.dirname,
  publicDir: "assets/public",
  plugins: [react(), tailwindcss(), translationTables()],
  resolve: {
    alias: [
      // "@/x" is client/x, from any folder (the same alias as tsconfig's paths)
      { find: /^@\//, replacement: `${import.meta.dirname}/` },
      // react-router's package exports name its development build (dev warnings on) for every
      // condition; its production build ships beside it and is the one the app runs
      { find: /^react-router$/, replacement: reactRouterBuild("index.mjs") },
      { find: /^react-router\/dom$/, replacement: reactRouterBuild("dom-export.mjs") },
    ],
  },
  define: {
    __KVOR_SETTINGS__: JSON.stringify(loadBuildSettings()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 800,
    rolldownOptions: {
      // the editor's packages start with React Compiler's "use no memo", which only the
      // compiler reads; bundling drops it harmlessly, so the notice is left out
      onLog(level, log, handler) {
        if (log.code === "MODULE_LEVEL_DIRECTIVE" && log.id?.includes("react-compiler-runtime")) return;
        handler(level, log);
      },
    },
  },
  server: { port: 5173, strictPort: false },
});
