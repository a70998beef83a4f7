import { Route, Routes } from "react-router";
import { AdminAuthProvider } from "./AdminAuthProvider";
import { AdminHome, AdminSignInScreen, RequireAdmin } from "./AdminScreens";

/** The admin console's routes, with its own session around them (loaded only under /admin). */
export function AdminRoutes() {
  return (
    <AdminAuthProvider>
      <Routes>
        <Route path="login" element={<AdminSignInScreen />} />
        <Route element={<RequireAdmin />}>
          <Route path="*" element={<AdminHome />} />
        </Route>
      </Routes>
    </AdminAuthProvider>
  );
}
