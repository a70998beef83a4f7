import { lazy, Suspense, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { BrowserRouter, Route, Routes, useParams } from "react-router";
import { Toaster, Spinner } from "../../ui/Feedback";
import { TooltipProvider } from "../../ui/TooltipProvider";
import { AuthProvider, useAuth } from "../auth/AuthProvider";
import { RequireSession, RequireVerifiedEmail } from "../auth/guards";
import { SignInScreen } from "../auth/screens/SignInScreen";
import { DashboardSkeleton } from "../context/DashboardSkeleton";
import { EnterpriseProvider, useEnterpriseContext } from "../context/EnterpriseProvider";
import { EnvironmentProvider } from "../context/EnvironmentProvider";
import { PresenceReporter } from "../../realtime/presence/PresenceReporter";
import { useRole } from "../context/queries";
import { PersistedCache } from "../query/PersistedCache";
import { ScreenBoundary } from "./ScreenBoundary";
import { applyTheme } from "./theme";
import { useDarkClass } from "./useDarkClass";

applyTheme();

const named = <K extends string>(load: () => Promise<Record<K, React.ComponentType>>, name: K) =>
  lazy(async () => ({ default: (await load())[name] }));

const SignUpScreen = named(() => import("../auth/screens/SignUpScreen"), "SignUpScreen");
const SignUpInviteScreen = named(() => import("../auth/screens/SignUpInviteScreen"), "SignUpInviteScreen");
const VerifyEmailScreen = named(() => import("../auth/screens/VerifyEmailScreen"), "VerifyEmailScreen");
const ForgotPasswordScreen = named(() => import("../auth/screens/PasswordScreens"), "ForgotPasswordScreen");
const ResetPasswordScreen = named(() => import("../auth/screens/PasswordScreens"), "ResetPasswordScreen");
const EmailVerifiedScreen = named(() => import("../auth/screens/PasswordScreens"), "EmailVerifiedScreen");
const InviteScreen = named(() => import("../auth/screens/InviteScreens"), "InviteScreen");
const InviteRefScreen = named(() => import("../auth/screens/InviteScreens"), "InviteRefScreen");
const StartScreen = named(() => import("../context/StartScreen"), "StartScreen");
const FirstEnterpriseScreen = named(
  () => import("../context/FirstEnterpriseScreen"),
  "FirstEnterpriseScreen",
);
const EnterpriseHome = named(() => import("../context/EnterpriseHome"), "EnterpriseHome");
const RouteEnterpriseGuard = named(() => import("../context/RouteEnterpriseGuard"), "RouteEnterpriseGuard");
const NotFoundScreen = named(() => import("./NotFoundScreen"), "NotFoundScreen");
const OnboardingPlaceholder = named(() => import("./NotFoundScreen"), "OnboardingPlaceholder");
const AdminRoutes = named(() => import("../../admin/auth/AdminRoutes"), "AdminRoutes");
const PlanLimitDialog = lazy(async () => ({
  default: (await import("../api/PlanLimitDialog")).PlanLimitDialog,
}));
const RecoverAccountLinkScreen = lazy(async () => {
  const { RecoverAccountLinkScreen: Screen } = await import("../auth/screens/PasswordScreens");
  return {
    default: function RecoverAccountRoute() {
      const { uuid, token } = useParams();
      return <Screen uuid={uuid} token={token} />;
    },
  };
});

function Screen({ children, placeholder }: { children: ReactNode; placeholder?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <ScreenBoundary>
      <Suspense fallback={placeholder ?? <Spinner label={t("loading_text")} className="min-h-full" />}>
        {children}
      </Suspense>
    </ScreenBoundary>
  );
}

/** Root pieces that need the session and enterprise: the plan-limit dialog and the toasts. */
function RootOverlays() {
  const dark = useDarkClass();
  const { isAuthenticated } = useAuth();
  const { enterprise } = useEnterpriseContext();
  const role = useRole(isAuthenticated ? enterprise?.id : null);
  return (
    <>
      {isAuthenticated ? (
        <PlanLimitDialog isOwner={role.isOwner} enterpriseUuid={enterprise?.uuid ?? null} />
      ) : null}
      <Toaster dark={dark} />
    </>
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route
        path="/admin/*"
        element={
          <Screen>
            <AdminRoutes />
          </Screen>
        }
      />
      <Route
        path="/invite/:uuid"
        element={
          <Screen>
            <InviteScreen />
          </Screen>
        }
      />
      <Route
        path="/invite-ref/:code"
        element={
          <Screen>
            <InviteRefScreen />
          </Screen>
        }
      />
      <Route
        path="/login"
        element={
          <Screen>
            <SignInScreen />
          </Screen>
        }
      />
      <Route
        path="/login/:enterprise_uuid"
        element={
          <Screen>
            <SignInScreen />
          </Screen>
        }
      />
      <Route
        path="/recover-account/:uuid/:token"
        element={
          <Screen>
            <RecoverAccountLinkScreen />
          </Screen>
        }
      />
      <Route
        path="/sign-up"
        element={
          <Screen>
            <SignUpScreen />
          </Screen>
        }
      />
      <Route
        path="/sign-up/invite/:uuid"
        element={
          <Screen>
            <SignUpInviteScreen />
          </Screen>
        }
      />
      <Route
        path="/forgot-password"
        element={
          <Screen>
            <ForgotPasswordScreen />
          </Screen>
        }
      />
      <Route
        path="/reset-password"
        element={
          <Screen>
            <ResetPasswordScreen />
          </Screen>
        }
      />
      <Route
        path="/email-verified"
        element={
          <Screen>
            <EmailVerifiedScreen />
          </Screen>
        }
      />
      <Route element={<RequireSession />}>
        <Route
          path="/verify-email"
          element={
            <Screen>
              <VerifyEmailScreen />
            </Screen>
          }
        />
        <Route
          path="/onboarding/enterprise"
          element={
            <Screen>
              <FirstEnterpriseScreen />
            </Screen>
          }
        />
        <Route
          path="/onboarding/*"
          element={
            <Screen>
              <OnboardingPlaceholder />
            </Screen>
          }
        />
        <Route element={<RequireVerifiedEmail />}>
          <Route
            path="/"
            element={
              <Screen>
                <StartScreen />
              </Screen>
            }
          />
          <Route
            path="/c"
            element={
              <Screen>
                <StartScreen />
              </Screen>
            }
          />
          <Route
            path="/c/:enterprise_id"
            element={
              <Screen placeholder={<DashboardSkeleton />}>
                <RouteEnterpriseGuard />
              </Screen>
            }
          >
            <Route
              index
              element={
                <Screen placeholder={<DashboardSkeleton />}>
                  <EnterpriseHome />
                </Screen>
              }
            />
            <Route
              path="*"
              element={
                <Screen placeholder={<DashboardSkeleton />}>
                  <EnterpriseHome />
                </Screen>
              }
            />
          </Route>
        </Route>
      </Route>
      <Route
        path="*"
        element={
          <Screen>
            <SignInOrNotFound />
          </Screen>
        }
      />
    </Routes>
  );
}

/** Unknown paths: the sign-in screen for someone signed out, else "not found". */
function SignInOrNotFound() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <NotFoundScreen /> : <SignInScreen />;
}

/** The application root: cache, router, sessions, enterprise and environment context, routes and overlays. */
export function App() {
  return (
    <PersistedCache>
      <BrowserRouter>
        <AuthProvider>
          <PresenceReporter />
          <EnterpriseProvider>
            <EnvironmentProvider>
              <TooltipProvider>
                <AppRoutes />
                <RootOverlays />
              </TooltipProvider>
            </EnvironmentProvider>
          </EnterpriseProvider>
        </AuthProvider>
      </BrowserRouter>
    </PersistedCache>
  );
}
