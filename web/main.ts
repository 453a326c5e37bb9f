import "./app.css";
import { mount } from "svelte";
import App from "./App.svelte";
import { configureApi } from "./core/api";
import { canonicalPath, router } from "./core/router.svelte";
import { routes } from "./app/routes";
import { session } from "./core/session.svelte";

// The session store restored the stored session when its module loaded; the permission store waits for
// the root component to ask for the chosen organisation's grants.
configureApi({
  token: () => session.jwt,
  currentPath: () => router.current.path,
  currentQuery: () => router.current.query,
  endSession: () => {
    session.logout();
  },
  navigate: (url, options) => {
    router.navigate(url, options);
  },
});
session.onOrganizationRefreshed = () => {
  router.refresh();
};

router.setRoutes(routes);
router.start();

// The single sign-on callback sets up the session itself.
if (canonicalPath(router.current.path) !== "/login/sso") {
  void session.syncSession({ initial: true });
}
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") {
    void session.syncWhenVisible();
  }
});

const target = document.getElementById("app");
if (target === null) {
  throw new Error("Elemento #app não encontrado.");
}
mount(App, { target });
