// The public layout's header, named by the public screens once they know the organisation and application.

export const DEFAULT_PUBLIC_ORGANIZATION = "Atendimento público";
export const DEFAULT_PUBLIC_APPLICATION = "Atendimento ao cidadão";

function named(value: string | null | undefined, fallback: string): string {
  const text = value?.trim() ?? "";
  return text === "" ? fallback : text;
}

export class PublicHeader {
  organization = $state(DEFAULT_PUBLIC_ORGANIZATION);
  appName = $state(DEFAULT_PUBLIC_APPLICATION);

  set(organization: string | null | undefined, appName: string | null | undefined): void {
    this.organization = named(organization, DEFAULT_PUBLIC_ORGANIZATION);
    this.appName = named(appName, DEFAULT_PUBLIC_APPLICATION);
  }

  clear(): void {
    this.set(null, null);
  }
}

export const publicHeader = new PublicHeader();
