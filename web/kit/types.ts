// Shared prop types of the visual components.

import type { IconName } from "./icons";

export type Tone = "ontime" | "late" | "warn" | "danger" | "neutral" | "primary";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";

/** What a control inside a Field needs to wire its label, hint and message. */
export interface FieldControl {
  readonly id: string;
  readonly describedBy: string | undefined;
  readonly invalid: boolean;
  readonly required: boolean;
}

export interface CardMenuItem {
  readonly label: string;
  readonly icon?: IconName;
  readonly danger?: boolean;
  readonly disabled?: boolean;
  readonly onselect: () => void;
}

export interface TabItem {
  readonly id: string;
  readonly label: string;
  /** A small count beside the label, e.g. pending items. */
  readonly count?: number;
  readonly disabled?: boolean;
}
