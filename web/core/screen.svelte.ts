// The screen module of the current route.

import type { RouteDefinition, ScreenComponent, ScreenModule } from "./routing";

/** The address a screen is shown for: what its preload reads. */
export interface RouteAddress {
  readonly params: Record<string, string>;
  readonly query: Record<string, string>;
}

const NO_ADDRESS: RouteAddress = { params: {}, query: {} };

/**
 * Holds the module of the current route's screen. Another route name forgets the old module and loads the
 * new one; the same name keeps the screen, which reacts to its new parameters; a module that arrives after
 * the route changed again is dropped.
 */
export class ScreenSlot {
  name = $state<string | null>(null);
  component = $state.raw<ScreenComponent | null>(null);
  loading = $state(false);
  failed = $state(false);

  private sequence = 0;

  show(definition: RouteDefinition | null, address: RouteAddress = NO_ADDRESS): void {
    const name = definition?.name ?? null;
    if (name === this.name && !this.failed) {
      return;
    }
    const sequence = ++this.sequence;
    this.name = name;
    this.component = null;
    this.failed = false;
    this.loading = definition !== null;
    if (definition === null) {
      return;
    }
    definition.load().then(
      (module: ScreenModule) => {
        if (sequence === this.sequence) {
          module.preload?.(address.params, address.query);
          this.component = module.default;
          this.loading = false;
        }
      },
      () => {
        if (sequence === this.sequence) {
          this.loading = false;
          this.failed = true;
        }
      },
    );
  }

  /** Loads the current route's module again after a failure. */
  retry(definition: RouteDefinition | null, address: RouteAddress = NO_ADDRESS): void {
    this.name = null;
    this.show(definition, address);
  }
}
