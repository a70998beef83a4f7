import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";
import { toast } from "@/ui/toast";
import { Button } from "@/ui/Button";
import { TextField } from "@/ui/Field";
import { useAuth } from "../auth/AuthProvider";
import { createEnterprise, selectEnterprise } from "./enterpriseActions";

/** Creating a first enterprise (`/onboarding/enterprise`). */
export function FirstEnterpriseScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const client = useQueryClient();
  const { user } = useAuth();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [errors, setErrors] = useState<{ name?: string; description?: string }>({});
  const [busy, setBusy] = useState(false);

  const submit = async (event: { preventDefault: () => void }) => {
    event.preventDefault();
    const problems = {
      ...(name.trim() === "" ? { name: t("company_name_required") } : {}),
      ...(description.trim() === "" ? { description: t("company_description_required") } : {}),
    };
    setErrors(problems);
    if (Object.keys(problems).length > 0 || !user) return;
    setBusy(true);
    try {
      const created = await createEnterprise({
        name: name.trim(),
        user_id: user.id,
        description: description.trim(),
        is_new_enterprise:
          (location.state as { is_new_enterprise?: unknown } | null)?.is_new_enterprise === true,
      });
      void client.invalidateQueries({ queryKey: ["enterprises"] });
      toast.success(t("company_registered_successfully"));
      void navigate(created ? selectEnterprise(created) : "/");
    } catch {
      toast.error(t("something_went_wrong"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="mx-auto flex min-h-full w-full max-w-md flex-col justify-center gap-6 p-6">
      <div>
        <h1 className="text-2xl font-semibold">{t("first_enterprise_title")}</h1>
        <p className="mt-1 text-zinc-600 dark:text-zinc-400">{t("first_enterprise_text")}</p>
      </div>
      <form className="flex flex-col gap-3" noValidate onSubmit={(event) => void submit(event)}>
        <TextField
          label={t("company_name")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          error={errors.name}
        />
        <TextField
          label={t("company_description")}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          error={errors.description}
        />
        <Button type="submit" busy={busy}>
          {t("create_enterprise_button")}
        </Button>
      </form>
    </main>
  );
}
