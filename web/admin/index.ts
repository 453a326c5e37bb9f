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
