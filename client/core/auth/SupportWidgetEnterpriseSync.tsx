import { useEffect } from "react";
import { useEnterpriseContext } from "../context/enterpriseContext";
import { useRole } from "../context/queries";
import { publishSupportWidgetFacts } from "./supportWidget";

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
