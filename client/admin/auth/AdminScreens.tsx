import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Navigate, Outlet, useLocation, useNavigate } from "react-router";
import { Button } from "@/ui/Button";
import { FormError, TextField } from "@/ui/Field";
import { Spinner } from "@/ui/Feedback";
import { safeInternalPathOr } from "@/core/shared/paths";
import { useAdminAuth } from "./AdminAuthProvider";

/** Every `/admin` route but the sign-in needs the admin session. */
export function RequireAdmin() {
  const { t } = useTranslation();
  const { isAuthenticated, isLoading } = useAdminAuth();
  const location = useLocation();
  if (isLoading) return <Spinner label={t("loading_text")} />;
  if (!isAuthenticated)
    return <Navigate to="/admin/login" replace state={{ from: location.pathname + location.search }} />;
  return <Outlet />;
}

/** The admin console sign-in (`/admin/login`); its texts are fixed Portuguese. */
export function AdminSignInScreen() {
  const { login, isAuthenticated } = useAdminAuth();
  const navigate = useNavigate();
  const location = useLocation();
  const from = safeInternalPathOr((location.state as { from?: string } | null)?.from, "/admin/releases");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (isAuthenticated)
      void navigate(from.startsWith("/admin") ? from : "/admin/releases", { replace: true });
  }, [isAuthenticated, from, navigate]);

  const submit = async (event: { preventDefault: () => void }) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await login(email.trim(), password);
    } catch (failure) {
      const message = (failure as { message?: unknown } | null)?.message;
      setError(typeof message === "string" && message ? message : "Falha no login.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="mx-auto flex min-h-full w-full max-w-sm flex-col justify-center gap-6 p-6">
      <div>
        <h1 className="text-2xl font-semibold">Painel Kvor</h1>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">Acesso restrito a administradores</p>
      </div>
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <TextField
          label="E-mail"
          type="email"
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          required
        />
        <TextField
          label="Senha"
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          required
        />
        <FormError>{error}</FormError>
        <Button type="submit" busy={busy}>
          {busy ? "Entrando…" : "Entrar no painel"}
        </Button>
      </form>
    </main>
  );
}

/** Placeholder of the admin console until its screens arrive. */
export function AdminHome() {
  const { user, logout } = useAdminAuth();
  return (
    <main className="flex flex-col gap-4 p-6">
      <h1 className="text-xl font-semibold">Painel Kvor</h1>
      <p>{user?.name ?? user?.email}</p>
      <Button variant="secondary" onClick={() => void logout()}>
        Sair
      </Button>
    </main>
  );
}
