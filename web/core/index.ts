// The public surface of the page's core for the other domains. Only modules without components are listed,
// so a domain's logic tests can import it without a DOM; screens come through the route table.

export {
  API_BASE,
  ApiError,
  GENERIC_ERROR_MESSAGE,
  REQUEST_TIMEOUT_MS,
  apiRequest,
  apiUrl,
  defaultMessageFor,
  encodeQuery,
  errorFromResponse,
  unwrapData,
  type ApiErrorInit,
  type ApiRequestOptions,
  type Query,
  type QueryValue,
} from "./api";
export {
  SESSION_STORAGE_KEY,
  SessionStore,
  normalizeMeAnswer,
  organizationIdOf,
  readStoredSession,
  session,
  type Membership,
  type SessionOrganization,
  type SessionPatch,
  type SessionUser,
} from "./session.svelte";
export {
  OPERATIONS,
  PermissionStore,
  isOperation,
  normalizePermissions,
  operationLabel,
  permissions,
  type Operation,
  type PermissionGrants,
  type PermissionStatus,
} from "./permissions.svelte";
export {
  ACCESS_DENIED_PATH,
  LOGIN_PATH,
  ORGANIZATION_CHOICE_PATH,
  Router,
  addressOf,
  documentTitle,
  findRoute,
  gateRoute,
  guardRedirect,
  layoutFor,
  matchRoute,
  router,
  safeReturnTo,
  type Layout,
  type RouteDefinition,
  type RouteMatch,
  type ScreenComponent,
  type ScreenModule,
  type ScreenProps,
} from "./router.svelte";
export { followLink, isPlainClick } from "./links";
export {
  MENU_GROUPS,
  any,
  has,
  menuEntry,
  platformAdmin,
  routeRule,
  signedIn,
  type MenuAccess,
  type MenuArea,
  type MenuEntry,
  type MenuGroupLabel,
  type MenuIcon,
  type MenuRule,
} from "./navigation";
export { THEME_STORAGE_KEY, ThemeStore, theme, type ThemeName } from "./theme.svelte";
export {
  NotificationCounter,
  UNREAD_COUNT_INTERVAL_MS,
  bellLabel,
  notificationCounter,
  readUnreadCount,
  unreadBadgeText,
} from "./notifications.svelte";
export { PublicHeader, publicHeader } from "./publicHeader.svelte";
export {
  completeSignIn,
  readSignInAnswer,
  signOut,
  type ChallengeAnswer,
  type SessionAnswer,
  type SignInAnswer,
} from "./signin";
export {
  DEFAULT_FORMAT_SETTINGS,
  OrganizationFormats,
  organizationFormats,
  type OrganizationFormatSettings,
} from "./formats.svelte";
export {
  finiteNumber,
  idOf,
  isRecord,
  listOf,
  nonEmptyText,
  oneOf,
  positiveInteger,
  recordOf,
  shallowCopy,
  sortKeysDeep,
  textOf,
  trimmedOrAbsent,
  truncate,
} from "./read";
export { DEFAULT_HISTORY_LIMIT, UndoHistory, type HistoryOptions } from "./history.svelte";
