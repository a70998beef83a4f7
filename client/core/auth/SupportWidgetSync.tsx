import { useEffect } from "react";
import { useAuth } from "./AuthProvider";
import { publishSupportWidgetFacts } from "./supportWidget";

/** Keeps the support widget's context up to date with the signed-in user, on every route. */
export function SupportWidgetSync() {
  const { user, isAuthenticated } = useAuth();
  useEffect(() => publishSupportWidgetFacts({ user, isAuthenticated }), [user, isAuthenticated]);
  return null;
}
