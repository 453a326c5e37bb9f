// The organisation administration domain's public surface.

export {
  effectivePreview,
  grantPool,
  permissionsFromPreview,
  previewScopes,
  type OperationPreview,
  type PreviewGrant,
  type PreviewGroup,
  type PreviewPerson,
  type PreviewScope,
  type ScopeDecision,
  type ScopeType,
} from "./access/effective";
export {
  DEFAULT_TIME_ZONE,
  normalizeCalendar,
  normalizeHoliday,
  workdaySummary,
  type Calendar,
  type Holiday,
  type Period,
  type Workday,
} from "./calendars/model";
export { calendarsMenu, calendarsRoutes } from "./calendars/routes";
