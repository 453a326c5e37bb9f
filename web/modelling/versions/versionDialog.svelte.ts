// The create and edit dialog of the versions screen.

import { ApiError } from "../../core";
import { createVersion } from "../../forms";
import { updateVersionDescription } from "./api";
import { type FlowVersion } from "./model";

export const DESCRIPTION_LIMIT = 240;
export const SAVE_VERSION_FAILED = "Não foi possível salvar esta versão agora.";

export interface SourceOption {
  readonly id: string;
  readonly name: string;
}

/** "Criar a partir de": no source first, then the other versions. */
export function sourceOptions(versions: readonly FlowVersion[]): SourceOption[] {
  return [
    { id: "", name: "Sem versão de origem" },
    ...versions.map((version) => ({
      id: version.id,
      name: `Versão ${String(version.number)} · ${version.changeDescription === "" ? "Sem descrição" : version.changeDescription}`,
    })),
  ];
}

export class VersionDialogState {
  open = $state(false);
  editing = $state.raw<FlowVersion | null>(null);
  basedOn = $state("");
  description = $state("");
  message = $state<string | null>(null);
  fieldError = $state<string | null>(null);
  saving = $state(false);

  readonly title = $derived(
    this.editing === null ? "Criar versão em rascunho" : `Editar versão ${String(this.editing.number)}`,
  );

  show(version: FlowVersion | null): void {
    this.editing = version;
    this.basedOn = "";
    this.description = version?.changeDescription ?? "";
    this.message = null;
    this.fieldError = null;
    this.open = true;
  }

  close(): void {
    if (!this.saving) {
      this.open = false;
    }
  }

  /** The notice to show after a success, or null when nothing was saved. */
  async submit(appId: string): Promise<string | null> {
    if (this.saving) {
      return null;
    }
    if (this.description.trim() === "") {
      this.fieldError = "Informe uma descrição para esta versão.";
      this.message = null;
      return null;
    }
    this.fieldError = null;
    this.message = null;
    this.saving = true;
    const editing = this.editing;
    try {
      if (editing === null) {
        const basedOn = this.basedOn.trim();
        const created = await createVersion(appId, {
          changeDescription: this.description,
          ...(basedOn === "" ? {} : { basedOnVersionId: basedOn }),
        });
        this.open = false;
        return `Versão ${String(created.number)} criada em rascunho`;
      }
      await updateVersionDescription(editing.id, this.description);
      this.open = false;
      return "Versão atualizada";
    } catch (error) {
      if (error instanceof ApiError) {
        const field = error.fields?.["changeDescription"];
        if (field !== undefined && field !== "") {
          this.fieldError = field;
          this.message = "Confira a descrição informada.";
        } else {
          this.message = error.message;
        }
      } else {
        this.message = SAVE_VERSION_FAILED;
      }
      return null;
    } finally {
      this.saving = false;
    }
  }
}
