// What the signed-in user may do in the chosen organisation. Routes, the menu and screens ask `hasOperation`
// and never read roles themselves; the server stays the authority.

import { apiRequest } from "./api";
import { organizationIdOf, session, type SessionStore } from "./session.svelte";
import { isRecord } from "./read";

export type Operation =
  "admin" | "model" | "publish" | "request" | "execute" | "monitor" | "reports" | "integrations";

/** The whole permission vocabulary, in display order, with the labels users see. */
export const OPERATIONS: readonly { readonly operation: Operation; readonly label: string }[] = [
  { operation: "admin", label: "Administrar" },
  { operation: "model", label: "Modelar" },
  { operation: "publish", label: "Publicar" },
  { operation: "request", label: "Solicitar" },
  { operation: "execute", label: "Executar" },
  { operation: "monitor", label: "Monitorar" },
  { operation: "reports", label: "Relatórios" },
  { operation: "integrations", label: "Integrações" },
];

export function operationLabel(operation: Operation): string {
  return OPERATIONS.find((entry) => entry.operation === operation)?.label ?? operation;
}

export function isOperation(value: unknown): value is Operation {
  return OPERATIONS.some((entry) => entry.operation === value);
}

export type PermissionStatus = "idle" | "loading" | "ready" | "error";

export interface PermissionGrants {
  organization: string[];
  /**
   * Application id → everything allowed there, inherited operations included; the server lists every application
   * with grants of its own, with an empty list when all is denied. Built with own members only, so ids like
   * "__proto__" stay data.
   */
  applications: Record<string, string[]>;
}

function textList(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((element): element is string => typeof element === "string")
    : [];
}

/** Reads GET /auth/permissions; anything that is not an object counts as an empty one. */
export function normalizePermissions(value: unknown): PermissionGrants {
  const answer = isRecord(value) ? value : {};
  const applications = isRecord(answer["applications"]) ? answer["applications"] : {};
  return {
    organization: textList(answer["organization"]),
    applications: Object.fromEntries(Object.entries(applications).map(([id, list]) => [id, textList(list)])),
  };
}

export interface PermissionDeps {
  session: Pick<SessionStore, "isAuthenticated" | "organization" | "user">;
  request: (path: string) => Promise<unknown>;
}

export class PermissionStore {
  organization = $state.raw<string[]>([]);
  applications = $state.raw<Record<string, string[]>>({});
  status = $state<PermissionStatus>("idle");
  readonly loading = $derived(this.status === "loading");
  readonly ready = $derived(this.status === "ready");

  private readonly deps: PermissionDeps;
  // Raised by every load and reset; an answer of an older generation is dropped.
  private generation = 0;
  private loadedFor: string | null | undefined = undefined;
  private pending: Promise<void> | null = null;

  constructor(deps: Partial<PermissionDeps> = {}) {
    this.deps = {
      session: deps.session ?? session,
      request: deps.request ?? ((path) => apiRequest(path)),
    };
  }

  load({ force = false }: { force?: boolean } = {}): Promise<void> {
    const { session } = this.deps;
    if (!session.isAuthenticated) {
      this.reset();
      return Promise.resolve();
    }
    const organizationId = organizationIdOf(session.organization);
    if (!force && this.loadedFor === organizationId) {
      if (this.status === "ready") {
        return Promise.resolve();
      }
      if (this.pending !== null) {
        return this.pending;
      }
    }

    const generation = ++this.generation;
    this.loadedFor = organizationId;
    this.status = "loading";
    const pending = this.deps.request("/auth/permissions").then(
      (answer) => {
        if (generation !== this.generation) {
          return;
        }
        const grants = normalizePermissions(answer);
        this.organization = grants.organization;
        this.applications = grants.applications;
        this.status = "ready";
      },
      () => {
        if (generation !== this.generation) {
          return;
        }
        this.organization = [];
        this.applications = {};
        this.status = "error";
      },
    );
    this.pending = pending.finally(() => {
      if (generation === this.generation) {
        this.pending = null;
      }
    });
    return this.pending;
  }

  reset(): void {
    this.generation += 1;
    this.loadedFor = undefined;
    this.pending = null;
    this.organization = [];
    this.applications = {};
    this.status = "idle";
  }

  /** Whether the application has grants of its own: its list then replaces the organisation-wide one. */
  hasApplication(applicationId: string): boolean {
    return Object.hasOwn(this.applications, applicationId);
  }

  hasOperation(operation: Operation, applicationId?: string): boolean {
    const { session } = this.deps;
    if (!session.isAuthenticated) {
      return false;
    }
    if (session.user?.platformAdmin === true || session.user?.orgAdmin === true) {
      return true;
    }
    if (applicationId !== undefined && this.hasApplication(applicationId)) {
      return this.applications[applicationId]?.includes(operation) === true;
    }
    return this.organization.includes(operation);
  }

  /** Held organisation-wide, or granted for at least one application. */
  hasOperationAnywhere(operation: Operation): boolean {
    if (this.hasOperation(operation)) {
      return true;
    }
    return (
      this.deps.session.isAuthenticated &&
      Object.values(this.applications).some((list) => list.includes(operation))
    );
  }
}

export const permissions = new PermissionStore();
