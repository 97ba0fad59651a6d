import { defineConfig } from "vite";

// The build lands in ui/dist, which CMake packs into the asset table. No inline scripts: the host's
// Content-Security-Policy allows only our own files.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
  },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  server: { port: 8100, strictPort: true },
});
