// The integrations domain's public surface for other domains.

export {
  DATA_SOURCE_FAILED,
  DATA_SOURCE_NOT_FOUND,
  DATA_SOURCE_TYPES,
  DATA_SOURCE_TYPE_LABELS,
  DATA_SOURCE_UNREACHABLE,
  classifyDataSourceError,
  dataSourceOption,
  dataSourceParamValues,
  normalizeDataSource,
  normalizeDataSourceItem,
  normalizeDataSourceItems,
  type DataSource,
  type DataSourceErrorKind,
  type DataSourceFailure,
  type DataSourceItem,
  type DataSourceOption,
  type DataSourceParam,
  type DataSourceType,
} from "./dataSources/model";
export {
  listDataSourceOptions,
  lookupDataSourceItem,
  searchDataSource,
  type ItemQuery,
} from "./dataSources/api";
export { dataSourcesRoutes } from "./dataSources/routes";
export { apiCredentialsMenu, apiCredentialsRoutes } from "./apiCredentials/routes";
export {
  API_SCOPES,
  normalizeApiCredential,
  type ApiCredential,
  type ApiScope,
  type CredentialStatus,
} from "./apiCredentials/model";
export { connectorsMenu, connectorsRoutes } from "./connectors/routes";
export {
  normalizeConnector,
  normalizeOperation,
  type Connector,
  type ConnectorOperation,
  type HttpMethod,
  type OperationInput,
  type OperationOutput,
  type ValueType,
} from "./connectors/model";
export { getOperation, listConnectorOptions, listOperations, type ConnectorOption } from "./connectors/api";
