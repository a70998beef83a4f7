import { Suspense, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  Navigate,
  Route,
  createRoutesFromElements,
  useLocation,
  useParams,
  useSearchParams,
} from "react-router";
import { Spinner } from "@/ui/Feedback";
import { useAuth } from "../auth/AuthProvider";
import { RequireSession, RequireVerifiedEmail } from "../auth/guards";
import { DashboardSkeleton } from "../context/DashboardSkeleton";
import { useEnterpriseContext } from "../context/enterpriseContext";
import { BoardSkeleton, ChatSkeleton, ListSkeleton, NotesSkeleton } from "../frame/layout/Skeletons";
import { FirstScreenPlaceholder } from "./idle";
import { lazyNamed } from "./lazyScreen";
import { ONBOARDING_STEP_PATHS } from "./routeTable";
import { profileEnterpriseRedirect } from "./routeRules";
import { ScreenBoundary } from "./ScreenBoundary";

const SignInScreen = lazyNamed(() => import("../auth/screens/SignInScreen"), "SignInScreen");
const SignUpScreen = lazyNamed(() => import("../auth/screens/SignUpScreen"), "SignUpScreen");
const SignUpInviteScreen = lazyNamed(
  () => import("../auth/screens/SignUpInviteScreen"),
  "SignUpInviteScreen",
);
const VerifyEmailScreen = lazyNamed(() => import("../auth/screens/VerifyEmailScreen"), "VerifyEmailScreen");
const ForgotPasswordScreen = lazyNamed(
  () => import("../auth/screens/PasswordScreens"),
  "ForgotPasswordScreen",
);
const ResetPasswordScreen = lazyNamed(() => import("../auth/screens/PasswordScreens"), "ResetPasswordScreen");
const EmailVerifiedScreen = lazyNamed(() => import("../auth/screens/PasswordScreens"), "EmailVerifiedScreen");
const RecoverAccountLinkScreen = lazyNamed(async () => {
  const { RecoverAccountLinkScreen: Screen } = await import("../auth/screens/PasswordScreens");
  return {
    // The e-mailed link carries the pair as query parameters; the path form is kept for old links.
    RecoverAccountRoute: function RecoverAccountRoute() {
      const params = useParams();
      const [search] = useSearchParams();
      const uuid = params.uuid ?? search.get("uuid") ?? undefined;
      const token = params.token ?? search.get("token") ?? undefined;
      return <Screen uuid={uuid?.trim() || undefined} token={token?.trim() || undefined} />;
    },
  };
}, "RecoverAccountRoute");
const InviteScreen = lazyNamed(() => import("../auth/screens/InviteScreens"), "InviteScreen");
const InviteRefScreen = lazyNamed(() => import("../auth/screens/InviteScreens"), "InviteRefScreen");
const StartScreen = lazyNamed(() => import("../context/StartScreen"), "StartScreen");
const HomeScreen = lazyNamed(() => import("@/home/HomeScreen"), "HomeScreen");
const RouteEnterpriseGuard = lazyNamed(
  () => import("../context/RouteEnterpriseGuard"),
  "RouteEnterpriseGuard",
);
// the guards read the role through the query cache: loaded with the settings screens they guard
const StaffGuard = lazyNamed(() => import("./StaffGuard"), "StaffGuard");
const OwnerOnly = lazyNamed(() => import("./StaffGuard"), "OwnerOnly");
const NotFoundScreen = lazyNamed(() => import("./NotFoundScreen"), "NotFoundScreen");
// the guard reads the set-up status through the query cache: loaded with the screens it guards
const OnboardingGuard = lazyNamed(() => import("@/onboarding/OnboardingGuard"), "OnboardingGuard");
const OnboardingRoute = lazyNamed(() => import("@/onboarding/OnboardingLayout"), "OnboardingRoute");
const AdminRoutes = lazyNamed(() => import("@/admin/auth/AdminRoutes"), "AdminRoutes");
const SidebarLayout = lazyNamed(() => import("../frame/layout/SidebarLayout"), "SidebarLayout");
const HeaderLayout = lazyNamed(() => import("../frame/layout/HeaderLayout"), "HeaderLayout");
const WorkspaceLayout = lazyNamed(() => import("../frame/layout/HeaderLayout"), "WorkspaceLayout");
const PlaceholderScreen = lazyNamed(() => import("../frame/layout/PlaceholderScreen"), "PlaceholderScreen");
const AutomationScreen = lazyNamed(() => import("../frame/layout/PlaceholderScreen"), "AutomationScreen");
const OpenInDesktopScreen = lazyNamed(() => import("../frame/deeplinks/OpenPage"), "OpenInDesktopScreen");
const BoardScreen = lazyNamed(() => import("@/workspaces/board/BoardScreen"), "BoardScreen");
const TaskPage = lazyNamed(() => import("@/workspaces/task/TaskPage"), "default");
const EnvironmentsScreen = lazyNamed(
  () => import("@/workspaces/registration/EnvironmentsScreen"),
  "EnvironmentsScreen",
);
const FolderScreen = lazyNamed(() => import("@/workspaces/tree/FolderScreen"), "FolderScreen");
const ManageScreen = lazyNamed(() => import("@/manage/ManageScreen"), "ManageScreen");
const RecoverScreen = lazyNamed(() => import("@/manage/RecoverScreen"), "RecoverScreen");
const ProfileScreen = lazyNamed(() => import("@/profile/ProfileScreen"), "ProfileScreen");
const ChatScreen = lazyNamed(() => import("@/chat/timeline/ChatScreen"), "ChatScreen");
const ChatHome = lazyNamed(() => import("@/chat/timeline/ChatHome"), "ChatHome");
const DirectoriesRoute = lazyNamed(() => import("@/chat/directories/DirectoriesScreen"), "DirectoriesRoute");
const SignedInFrame = lazyNamed(() => import("../frame/SignedInFrame"), "SignedInFrame");

/** A lazily loaded screen behind its own placeholder, inside an error boundary. */
function Screen({ children, placeholder }: { children: ReactNode; placeholder?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <ScreenBoundary>
      <Suspense
        fallback={
          <FirstScreenPlaceholder>
            {placeholder ?? <Spinner label={t("loading_text")} className="min-h-full flex-1" />}
          </FirstScreenPlaceholder>
        }
      >
        {children}
      </Suspense>
    </ScreenBoundary>
  );
}

const screen = (element: ReactNode, placeholder?: ReactNode) => (
  <Screen placeholder={placeholder}>{element}</Screen>
);

/** The signed-in frame around `element`, or around the matched child route without one. */
function Framed({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Suspense
      fallback={
        <FirstScreenPlaceholder>
          <Spinner label={t("loading_text")} className="h-dvh" />
        </FirstScreenPlaceholder>
      }
    >
      <SignedInFrame>{children}</SignedInFrame>
    </Suspense>
  );
}
const later = (name: string, placeholder?: ReactNode) =>
  screen(<PlaceholderScreen screen={name} />, placeholder);

const board = () => screen(<BoardScreen />, <BoardSkeleton />);
const list = (name: string) => later(name, <ListSkeleton />);

/** Sends the user to another path of the current enterprise (`:enterprise_id` is filled in). */
function EnterpriseRedirect({ to }: { to: string }) {
  const params = useParams();
  const { enterprise } = useEnterpriseContext();
  const uuid = params.enterprise_id ?? enterprise?.uuid;
  if (!uuid) return <Navigate to="/" replace />;
  const filled = to.replace(/:([A-Za-z_]+)/g, (_, name: string) =>
    encodeURIComponent(name === "enterprise_id" ? uuid : (params[name] ?? "")),
  );
  return <Navigate to={filled} replace />;
}

function ProfileEnterpriseRedirect() {
  const { pathname, search } = useLocation();
  return <Navigate to={profileEnterpriseRedirect(pathname, search)} replace />;
}

/** Unknown paths: the sign-in screen for someone signed out, else "not found". */
function SignInOrNotFound() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? (
    <Framed>
      <NotFoundScreen />
    </Framed>
  ) : (
    <SignInScreen />
  );
}

/** Marks the routes whose screens never read the query cache (see `withoutQueryCache`). */
const BARE = { queryCache: false } as const;

/** Whether a matched route's `handle` says its screen needs no query cache. */
export function withoutQueryCache(handle: unknown): boolean {
  return (
    typeof handle === "object" && handle !== null && (handle as { queryCache?: unknown }).queryCache === false
  );
}

const go = (to: string) => <EnterpriseRedirect to={to} />;
const E = "/c/:enterprise_id";

/** Screens shared by the enterprise routes and their legacy forms without the enterprise prefix. */
const environmentRoutes = (prefix: string) => (
  <>
    <Route path={`${prefix}f/:folder_id`} element={screen(<FolderScreen />)} />
    <Route path={`${prefix}e/:environment_id/k`} element={board()} />
    <Route path={`${prefix}e/:environment_id/t/:task_id/k`} element={board()} />
    <Route path={`${prefix}t/:task_id/k`} element={board()} />
    <Route path={`${prefix}e/:environment_id/list`} element={list("list")} />
    <Route path={`${prefix}e/:environment_id/calendar`} element={list("calendar")} />
    <Route path={`${prefix}e/:environment_id/graphics`} element={later("graphics", <DashboardSkeleton />)} />
    <Route path={`${prefix}e/:environment_id/whatsapp/:contactId?`} element={later("whatsapp")} />
    <Route path={`${prefix}e/:environment_id/t/:task_id/card`} element={screen(<TaskPage />)} />
    <Route path={`${prefix}t/:task_id/card`} element={screen(<TaskPage />)} />
  </>
);

/** The whole route table, for a data router. */
export const appRouteElements = (
  <>
    <Route path="/admin/*" element={screen(<AdminRoutes />)} />
    <Route path="/open" element={screen(<OpenInDesktopScreen />)} />
    <Route path="/invite/:uuid" element={<Framed>{screen(<InviteScreen />)}</Framed>} />
    <Route path="/invite-ref/:code" element={screen(<InviteRefScreen />)} />
    <Route path="/login" handle={BARE} element={screen(<SignInScreen />)} />
    <Route path="/login/:enterprise_uuid" handle={BARE} element={screen(<SignInScreen />)} />
    <Route path="/recover-account" element={screen(<RecoverAccountLinkScreen />)} />
    <Route path="/recover-account/:uuid/:token" element={screen(<RecoverAccountLinkScreen />)} />
    <Route path="/sign-up" element={screen(<SignUpScreen />)} />
    <Route path="/sign-up/invite/:uuid" element={screen(<SignUpInviteScreen />)} />
    <Route path="/forgot-password" element={screen(<ForgotPasswordScreen />)} />
    <Route path="/reset-password" element={screen(<ResetPasswordScreen />)} />
    <Route path="/form/success" element={later("form_success")} />
    <Route path="/email-verified" element={screen(<EmailVerifiedScreen />)} />
    <Route element={<RequireSession>{<Framed />}</RequireSession>}>
      <Route path="/onboarding" element={screen(<OnboardingRoute />)} />
      {ONBOARDING_STEP_PATHS.map((step) => (
        <Route key={step} path={`/onboarding/${step}`} element={screen(<OnboardingRoute />)} />
      ))}
      <Route path="/verify-email" element={screen(<VerifyEmailScreen />)} />
      <Route element={<RequireVerifiedEmail />}>
        <Route element={screen(<OnboardingGuard />)}>
          <Route path="/" element={screen(<StartScreen />)} />
          <Route path="/c" element={screen(<StartScreen />)} />
          <Route element={screen(<WorkspaceLayout />)}>
            <Route path="/manage-enterprises" element={screen(<ManageScreen />, <ListSkeleton />)} />
            <Route
              path="/manage-enterprises/recover/:uuid"
              element={screen(<RecoverScreen />, <ListSkeleton />)}
            />
            <Route path="/connection-invite/:uuid" element={later("connection_invite")} />
          </Route>
          <Route element={screen(<HeaderLayout />)}>
            <Route path="/success" element={later("payment_success")} />
          </Route>
          <Route path={E} element={screen(<RouteEnterpriseGuard />, <DashboardSkeleton />)}>
            <Route element={screen(<SidebarLayout />, <DashboardSkeleton />)}>
              <Route index element={screen(<HomeScreen />, <DashboardSkeleton />)} />
              <Route path="models" element={later("models")} />
              <Route path="models/:model_id" element={later("model")} />
              <Route path="my-tasks" element={go(`${E}/my-tasks/list`)} />
              <Route path="my-tasks/list" element={list("my_tasks")} />
              <Route path="my-tasks/calendar" element={list("my_calendar")} />
              <Route path="my-tasks/recurring" element={list("recurring_tasks")} />
              <Route path="notes" element={later("notes", <NotesSkeleton />)} />
              <Route path="chat" element={screen(<ChatHome />, <ChatSkeleton />)} />
              <Route path="chat/scheduled" element={later("chat_scheduled", <ChatSkeleton />)} />
              <Route path="chat/directories" element={go(`${E}/chat/directories/people`)} />
              {(["people", "environments", "channels", "connections"] as const).map((tab) => (
                <Route
                  key={tab}
                  path={`chat/directories/${tab}`}
                  element={screen(<DirectoriesRoute tab={tab} />, <ChatSkeleton />)}
                />
              ))}
              <Route path="chat/:chat_id" element={go(`${E}/chat/:chat_id/messages`)} />
              <Route path="chat/:chat_id/messages" element={screen(<ChatScreen />, <ChatSkeleton />)} />
              {["files", "scheduled", "search"].map((tab) => (
                <Route
                  key={tab}
                  path={`chat/:chat_id/${tab}`}
                  element={later(`chat_${tab}`, <ChatSkeleton />)}
                />
              ))}
              <Route path="environments" element={screen(<EnvironmentsScreen />, <ListSkeleton />)} />
              <Route path="help" element={later("help")} />
              <Route path="whatsapp/:contactId?" element={later("whatsapp")} />
              <Route path="notification" element={later("notification")} />
              <Route path="profile/affiliates" element={go(`${E}/profile/profile-user?tab=affiliates`)} />
              <Route path="profile/profile-user" element={screen(<ProfileScreen />)} />
              <Route path="profile/password" element={go(`${E}/profile/profile-user?tab=security`)} />
              <Route path="language" element={go(`${E}/profile/profile-user?tab=language`)} />
              {environmentRoutes("")}
              <Route element={screen(<StaffGuard />)}>
                <Route path="trash" element={later("trash")} />
                <Route path="settings" element={go(`${E}/settings/information`)} />
                {[
                  "information",
                  "members",
                  "consumption",
                  "forms",
                  "transactions",
                  "imports",
                  "exports",
                  "webhooks",
                  "whatsapp",
                ].map((page) => (
                  <Route key={page} path={`settings/${page}`} element={later(`settings_${page}`)} />
                ))}
                <Route path="settings/kvor-connect" element={later("settings_connect")} />
                <Route path="settings/kvor-connect/:connectionUuid" element={later("settings_connection")} />
                <Route element={screen(<OwnerOnly />)}>
                  <Route path="settings/workspace" element={later("settings_workspace")} />
                  <Route path="settings/danger-zone" element={later("settings_danger_zone")} />
                </Route>
                <Route path="profile/profile-enterprise/*" element={<ProfileEnterpriseRedirect />} />
                <Route path="profile/automation" element={screen(<AutomationScreen />)} />
                <Route path="member/:user_id" element={later("member")} />
              </Route>
            </Route>
          </Route>
          <Route element={screen(<SidebarLayout />, <DashboardSkeleton />)}>
            <Route path="/transactions" element={later("settings_transactions")} />
            <Route path="/language" element={go(`${E}/profile/profile-user?tab=language`)} />
            <Route path="/contact" element={later("contacts")} />
            {environmentRoutes("/")}
          </Route>
        </Route>
      </Route>
    </Route>
    <Route path="*" element={screen(<SignInOrNotFound />)} />
  </>
);

export const appRoutes = createRoutesFromElements(appRouteElements);
