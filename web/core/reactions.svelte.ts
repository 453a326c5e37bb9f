// The page-wide reactions between the stores, started once by the root component.

import { untrack } from "svelte";
import { organizationIdOf, type SessionStore } from "./session.svelte";
import type { PermissionStatus } from "./permissions.svelte";

export interface AccessReactionTargets {
  session: Pick<SessionStore, "organization">;
  permissions: { readonly status: PermissionStatus; load(): Promise<void> };
  router: { refresh(): void };
  formats: { load(): Promise<void> };
}

/**
 * A new chosen organisation (signing in, switching, signing out) loads its grants; the end of a load makes
 * the router check the current route again, and grants that arrived bring the organisation's formats.
 * Call inside a component or an `$effect.root`.
 */
export function startAccessReactions({ session, permissions, router, formats }: AccessReactionTargets): void {
  const organizationId = $derived(organizationIdOf(session.organization));

  let loadedFor: string | null | undefined = undefined;
  $effect(() => {
    const id = organizationId;
    if (id === loadedFor) {
      return;
    }
    loadedFor = id;
    // The load reads the permission state, which must not become a reason to run this effect again.
    untrack(() => {
      void permissions.load();
    });
  });

  const status = $derived(permissions.status);
  $effect(() => {
    if (status === "idle" || status === "loading") {
      return;
    }
    untrack(() => {
      router.refresh();
      if (status === "ready") {
        void formats.load();
      }
    });
  });
}
