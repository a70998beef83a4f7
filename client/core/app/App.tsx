import { SignInScreen } from "../auth/SignInScreen";
import { applyTheme } from "./theme";

applyTheme();

/** The application root. Routes, providers and the layout grow around this. */
export function App() {
  return <SignInScreen />;
}
