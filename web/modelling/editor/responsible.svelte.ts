// Who works on a human task: the assignment mode, the directory lists behind the pickers and the edits the
// "Responsável" section makes. Every edit is one `updateElementConfig` call, so one undo step.

import { ApiError } from "../../core";
import { parseConditionText } from "../../forms";
import { type RequestFunction, type Option, fetchOptions } from "../../kit/logic";
import {
  ASSIGNEE_TYPES,
  ASSIGNMENT_MODES,
  assigneeRulePatch,
  assigneeTypePatch,
  readHumanTask,
  type AssigneeType,
  type AssignmentMode,
  type ConfigPatch,
  type ElementConfig,
  type FlowElement,
  type HumanTaskConfig,
} from "../model";
import type { ConfigChange } from "../store";

export const ASSIGNEE_TYPE_LABELS: Readonly<Record<AssigneeType, string>> = {
  user: "Usuário específico",
  team: "Equipe",
  role: "Função",
  rule: "Regra dinâmica (JSONLogic)",
};

export const ASSIGNEE_TYPE_OPTIONS: readonly Option[] = ASSIGNEE_TYPES.map((type) => ({
  id: type,
  name: ASSIGNEE_TYPE_LABELS[type],
}));

export const ASSIGNMENT_MODE_LABELS: Readonly<Record<AssignmentMode, string>> = {
  shared: "Tarefa compartilhada (um assume e conclui)",
  individual: "Aprovação individual (todos devem concluir)",
};

export const ASSIGNMENT_MODE_OPTIONS: readonly Option[] = ASSIGNMENT_MODES.map((mode) => ({
  id: mode,
  name: ASSIGNMENT_MODE_LABELS[mode],
}));

/** The assignment types whose assignee is picked from a directory list. */
export type DirectoryType = Exclude<AssigneeType, "rule">;

export const DIRECTORY_RESOURCES: Readonly<Record<DirectoryType, string>> = {
  user: "users",
  team: "teams",
  role: "roles",
};

export const PICKER_LABELS: Readonly<Record<DirectoryType, string>> = {
  user: "Usuário responsável",
  team: "Equipe responsável",
  role: "Função responsável",
};

export const PICKER_PLACEHOLDER = "Selecione…";
export const DIRECTORY_LOADING = "Carregando opções…";
export const DIRECTORY_LOAD_FAILED = "Não foi possível carregar as opções de atribuição.";
export const DIRECTORY_FORBIDDEN =
  "Sem permissão para listar opções do diretório. Informe o identificador diretamente abaixo.";
export const ASSIGNEE_ID_LABEL = "Identificador do responsável";
export const ASSIGNEE_ID_PLACEHOLDER = "ID do usuário, equipe ou função";
export const RULE_LABEL = "Regra de atribuição (JSONLogic)";
export const RULE_PLACEHOLDER = '{"==": [{"var": "campo"}, "valor"]}';

export function isDirectoryType(type: AssigneeType): type is DirectoryType {
  return type !== "rule";
}

function isAssigneeType(value: string): value is AssigneeType {
  return (ASSIGNEE_TYPES as readonly string[]).includes(value);
}

function isAssignmentMode(value: string): value is AssignmentMode {
  return (ASSIGNMENT_MODES as readonly string[]).includes(value);
}

/** A directory answer as a picker can key it: no entry without an id, each id once (the first wins). */
export function directoryEntries(options: readonly Option[]): Option[] {
  // eslint-disable-next-line svelte/prefer-svelte-reactivity -- a local set, not state a view reads
  const seen = new Set<string>();
  return options.filter((option) => {
    if (option.id === "" || seen.has(option.id)) {
      return false;
    }
    seen.add(option.id);
    return true;
  });
}

/** The picker's options: the directory list, plus the stored id as its own entry when the list lacks it. */
export function pickerOptions(options: readonly Option[], assignee: string): Option[] {
  if (assignee === "" || options.some((option) => option.id === assignee)) {
    return [...options];
  }
  return [...options, { id: assignee, name: assignee }];
}

/** What a read-only panel shows for the assignee: the directory's name when known, else the id. */
export function assigneeLabel(options: readonly Option[], assignee: string): string {
  if (assignee === "") {
    return "—";
  }
  const known = options.find((option) => option.id === assignee);
  return known === undefined || known.name === "" ? assignee : known.name;
}

/** The assignee chosen in the picker or typed as an id, for one of the directory types. */
export function assigneePatch(type: DirectoryType, text: string): ConfigPatch {
  return { assigneeType: type, assignee: text.trim() };
}

export function assignmentModePatch(mode: AssignmentMode): ConfigPatch {
  return { assignmentMode: mode };
}

/** The rule as the text area shows it: indented JSON of the stored rule, else the stored text. */
export function ruleText(human: HumanTaskConfig): string {
  if (human.assigneeRule !== undefined) {
    return JSON.stringify(human.assigneeRule, null, 2);
  }
  return human.assignee;
}

export interface RuleEdit {
  /** What to write; null when the text must not be stored. */
  readonly patch: ConfigPatch | null;
  readonly error: string;
}

/**
 * A typed rule: a text that parses is stored at once; an emptied text removes the rule (and still says a rule
 * is needed); any other text stays local with the parser's message.
 */
export function ruleEdit(text: string): RuleEdit {
  const parsed = parseConditionText(text);
  if (parsed.ok) {
    return { patch: assigneeRulePatch(parsed.value), error: "" };
  }
  return { patch: text.trim() === "" ? assigneeTypePatch("rule") : null, error: parsed.message };
}

// ---- Directory lists ----

export type DirectoryStatus = "idle" | "loading" | "ready" | "error" | "forbidden";

export interface DirectoryList {
  readonly status: DirectoryStatus;
  readonly options: readonly Option[];
  readonly error: string;
}

const IDLE_LIST: DirectoryList = Object.freeze({ status: "idle", options: Object.freeze([]), error: "" });

export interface DirectoryDeps {
  readonly request?: RequestFunction;
}

/** The users, teams and roles for the pickers, each fetched once; a failed list can be fetched again. */
export class DirectoryLists {
  #lists = $state.raw<Readonly<Record<DirectoryType, DirectoryList>>>({
    user: IDLE_LIST,
    team: IDLE_LIST,
    role: IDLE_LIST,
  });
  readonly #request: RequestFunction | undefined;

  constructor(deps: DirectoryDeps = {}) {
    this.#request = deps.request;
  }

  list(type: DirectoryType): DirectoryList {
    return this.#lists[type];
  }

  /** Starts the fetch of a list that has not been fetched yet. */
  ensure(type: DirectoryType): Promise<void> {
    return this.list(type).status === "idle" ? this.#load(type) : Promise.resolve();
  }

  /** Fetches a list again after a failure. */
  retry(type: DirectoryType): Promise<void> {
    return this.list(type).status === "error" ? this.#load(type) : Promise.resolve();
  }

  #set(type: DirectoryType, list: DirectoryList): void {
    this.#lists = Object.freeze({ ...this.#lists, [type]: Object.freeze(list) });
  }

  async #load(type: DirectoryType): Promise<void> {
    this.#set(type, { status: "loading", options: [], error: "" });
    try {
      const answer = await fetchOptions(
        DIRECTORY_RESOURCES[type],
        "",
        new AbortController().signal,
        this.#request,
      );
      this.#set(type, { status: "ready", options: Object.freeze(directoryEntries(answer)), error: "" });
    } catch (error) {
      if (error instanceof ApiError && error.status === 403) {
        this.#set(type, { status: "forbidden", options: [], error: "" });
        return;
      }
      const message =
        error instanceof ApiError && error.message !== "" ? error.message : DIRECTORY_LOAD_FAILED;
      this.#set(type, { status: "error", options: [], error: message });
    }
  }
}

const directories = new WeakMap<object, DirectoryLists>();

/**
 * The directory lists of one editor page. The panel can be mounted twice (side column and narrow-screen
 * sheet) and the section is rebuilt whenever the selection changes; both must share the fetched lists.
 */
export function directoryListsFor(owner: object, deps: DirectoryDeps = {}): DirectoryLists {
  let lists = directories.get(owner);
  if (lists === undefined) {
    lists = new DirectoryLists(deps);
    directories.set(owner, lists);
  }
  return lists;
}

// ---- The section ----

/** The part of the flow store the section uses. */
export interface ResponsibleStore {
  elementById(id: string): FlowElement | undefined;
  updateElementConfig(id: string, change: ConfigChange): boolean;
}

/** A local text that follows the stored value unless it was typed against the value now stored. */
interface Draft {
  readonly text: string;
  /** The element and stored value the text was typed against. */
  readonly basis: string;
}

const NO_DRAFT: Draft = { text: "", basis: "\u0000" };

/** The "Responsável" section of one human task. */
export class ResponsibleSection {
  readonly elementId: string;
  readonly directory: DirectoryLists;
  #idDraft = $state.raw<Draft>(NO_DRAFT);
  #ruleDraft = $state.raw<Draft & { readonly error: string }>({ ...NO_DRAFT, error: "" });
  readonly #store: ResponsibleStore;

  constructor(store: ResponsibleStore, elementId: string, directory: DirectoryLists) {
    this.#store = store;
    this.elementId = elementId;
    this.directory = directory;
  }

  get #config(): ElementConfig | undefined {
    return this.#store.elementById(this.elementId)?.config;
  }

  readonly human: HumanTaskConfig = $derived(readHumanTask(this.#config));

  get assigneeType(): AssigneeType {
    return this.human.assigneeType;
  }

  /** The directory behind the current type, or null for a rule. */
  get list(): DirectoryList | null {
    const type = this.assigneeType;
    return isDirectoryType(type) ? this.directory.list(type) : null;
  }

  get pickerOptions(): Option[] {
    return pickerOptions(this.list?.options ?? [], this.human.assignee);
  }

  get assigneeLabel(): string {
    return assigneeLabel(this.list?.options ?? [], this.human.assignee);
  }

  /** Starts the fetch of the list the current type needs. */
  ensureList(): Promise<void> {
    const type = this.assigneeType;
    return isDirectoryType(type) ? this.directory.ensure(type) : Promise.resolve();
  }

  retryList(): Promise<void> {
    const type = this.assigneeType;
    return isDirectoryType(type) ? this.directory.retry(type) : Promise.resolve();
  }

  #write(patch: ConfigPatch): boolean {
    return this.#store.updateElementConfig(this.elementId, patch);
  }

  /** Another assignment type starts from an empty assignee; choosing the current one changes nothing. */
  setAssigneeType(value: string): boolean {
    if (!isAssigneeType(value) || value === this.assigneeType) {
      return false;
    }
    this.#idDraft = NO_DRAFT;
    this.#ruleDraft = { ...NO_DRAFT, error: "" };
    const changed = this.#write(assigneeTypePatch(value));
    void this.ensureList();
    return changed;
  }

  /** The id chosen in the picker ("" for none). */
  pick(id: string): boolean {
    const type = this.assigneeType;
    return isDirectoryType(type) ? this.#write(assigneePatch(type, id)) : false;
  }

  // -- The id typed when the directory may not be listed --

  get #idBasis(): string {
    return JSON.stringify([this.assigneeType, this.human.assignee]);
  }

  get idText(): string {
    return this.#idDraft.basis === this.#idBasis ? this.#idDraft.text : this.human.assignee;
  }

  typeId(text: string): boolean {
    const type = this.assigneeType;
    if (!isDirectoryType(type)) {
      return false;
    }
    const changed = this.#write(assigneePatch(type, text));
    this.#idDraft = { text, basis: this.#idBasis };
    return changed;
  }

  // -- The rule --

  get #ruleBasis(): string {
    const human = this.human;
    return JSON.stringify([human.assigneeType, human.assignee, human.assigneeRule ?? null]);
  }

  get #ruleCurrent(): boolean {
    return this.#ruleDraft.basis === this.#ruleBasis;
  }

  get ruleText(): string {
    return this.#ruleCurrent ? this.#ruleDraft.text : ruleText(this.human);
  }

  /** The parser's message for the typed text; a value changed elsewhere (undo, another element) clears it. */
  get ruleError(): string {
    return this.#ruleCurrent ? this.#ruleDraft.error : "";
  }

  typeRule(text: string): boolean {
    const edit = ruleEdit(text);
    const changed = edit.patch === null ? false : this.#write(edit.patch);
    this.#ruleDraft = { text, basis: this.#ruleBasis, error: edit.error };
    return changed;
  }

  setAssignmentMode(value: string): boolean {
    if (!isAssignmentMode(value) || value === this.human.assignmentMode) {
      return false;
    }
    return this.#write(assignmentModePatch(value));
  }
}
