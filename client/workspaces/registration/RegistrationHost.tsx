import { lazy, Suspense } from "react";
import { useAuth } from "@/core/auth/AuthProvider";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { closeEnvironmentRegistration, useRegistrationRequest } from "./openRegistration";

const RegistrationDialog = lazy(async () => ({
  default: (await import("./RegistrationDialog")).RegistrationDialog,
}));

/**
 * The one registration dialog of the signed-in layout, shown while a request is open; its
 * code loads on the first opening. A new request starts from fresh inputs.
 */
export function RegistrationHost() {
  const request = useRegistrationRequest();
  const { enterprise } = useEnterpriseContext();
  const { user } = useAuth();
  if (!request || !enterprise || !user) return null;
  return (
    <Suspense fallback={null}>
      <RegistrationDialog
        key={request.serial}
        request={request}
        enterprise={{ id: enterprise.id, uuid: enterprise.uuid }}
        userId={user.id}
        onClose={closeEnvironmentRegistration}
      />
    </Suspense>
  );
}
