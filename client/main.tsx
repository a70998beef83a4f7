import "./core/app/zodConfig";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./core/app/App";
import { loadThirdPartyScripts } from "./core/app/thirdPartyScripts";
import { startI18n } from "./core/i18n/i18n";
import "./ui/styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("missing #root");

loadThirdPartyScripts();
// The app renders whatever happened to the translation tables: start-up never stops at a blank page.
void startI18n()
  .catch(() => undefined)
  .then(() => {
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  });
