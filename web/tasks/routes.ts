// The tasks screens built so far: executing one task.
import type { RouteDefinition, ScreenModule } from "../core";

const taskPage = (): Promise<ScreenModule> => import("./TaskPage.svelte");

export const tasksRoutes: readonly RouteDefinition[] = [
  {
    path: "/tarefas/:id",
    name: "tarefa-detalhe",
    title: "Executar tarefa",
    load: taskPage,
    auth: "required",
  },
];
