import { useEffect } from "react";
import { useEnterpriseContext } from "../context/enterpriseContext";
import { useRole } from "../context/queries";
import { useAuth } from "./AuthProvider";
import { publishSupportWidgetFacts } from "./supportWidget";

/** Keeps the support widget's context up to date with the signed-in user, on every route. */
export function SupportWidgetSync() {
  const { user, isAuthenticated } = useAuth();
  useEffect(() => publishSupportWidgetFacts({ user, isAuthenticated }), [user, isAuthenticated]);
  return null;
}

/** Inside the signed-in frame: adds the current enterprise, its plan and the user's role. */
export function SupportWidgetEnterpriseSync() {
  const { enterprise } = useEnterpriseContext();
  const { roleName } = useRole(enterprise?.id);
  useEffect(() => {
    publishSupportWidgetFacts({ enterprise, roleName });
    return () => publishSupportWidgetFacts({ enterprise: null, roleName: null });
  }, [enterprise, roleName]);
  return null;
}
