// The calls of the categories, templates and catalogue screens.

import { type IdempotencyKeeper } from "../../kit/logic";
import { apiRequest } from "../../core";
import {
  type Category,
  type Template,
  type TemplateBody,
  normalizeCategory,
  normalizeTemplate,
} from "./model";
import { keyedWrite } from "../applications/api";

const enc = encodeURIComponent;

// Categories.

export const CATEGORIES_RESOURCE = "categories";

export async function createCategory(name: string, keeper?: IdempotencyKeeper): Promise<Category> {
  return normalizeCategory(await keyedWrite("/categories", "POST", { name: name.trim() }, keeper));
}

export async function updateCategory(id: string, body: { name: string; active: boolean }): Promise<Category> {
  const answer = await apiRequest(`/categories/${enc(id)}`, {
    method: "PUT",
    body: { name: body.name.trim(), active: body.active },
  });
  return normalizeCategory(answer);
}

export async function inactivateCategory(id: string): Promise<Category> {
  return normalizeCategory(await apiRequest(`/categories/${enc(id)}`, { method: "DELETE" }));
}

// Templates.

export const TEMPLATES_RESOURCE = "templates";

export async function createTemplate(body: TemplateBody, keeper?: IdempotencyKeeper): Promise<Template> {
  return normalizeTemplate(await keyedWrite("/templates", "POST", body, keeper));
}

export async function updateTemplate(id: string, body: TemplateBody): Promise<Template> {
  return normalizeTemplate(await apiRequest(`/templates/${enc(id)}`, { method: "PUT", body }));
}

export async function inactivateTemplate(id: string): Promise<Template> {
  return normalizeTemplate(await apiRequest(`/templates/${enc(id)}`, { method: "DELETE" }));
}

// Catalogue.

export const CATALOG_RESOURCE = "catalog";
