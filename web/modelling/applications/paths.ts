// Addresses of the modelling screens of one application and of the request start.

const enc = encodeURIComponent;

export const APPLICATIONS_PATH = "/aplicativos";

export function overviewPath(appId: string): string {
  return `/aplicativos/${enc(appId)}`;
}

export function versionsPath(appId: string): string {
  return `/aplicativos/${enc(appId)}/versoes`;
}

function versionScreen(appId: string, versionId: string, screen: string): string {
  return `${versionsPath(appId)}/${enc(versionId)}/${screen}`;
}

export function formBuilderPath(appId: string, versionId: string): string {
  return versionScreen(appId, versionId, "formulario");
}

export function flowEditorPath(appId: string, versionId: string, elementId = ""): string {
  const base = versionScreen(appId, versionId, "fluxo");
  return elementId === "" ? base : `${base}?elementId=${enc(elementId)}`;
}

export function simulatorPath(appId: string, versionId: string): string {
  return versionScreen(appId, versionId, "simulacao");
}

/** The request start of a catalogue entry, carrying its name for the screen's title. */
export function requestStartPath(appId: string, name: string): string {
  return `/solicitacoes/nova/${enc(appId)}?nome=${enc(name)}`;
}
