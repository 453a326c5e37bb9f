// Arrow-key movement shared by menus, tab strips and option lists.

export type Orientation = "vertical" | "horizontal";

/**
 * The index the key moves to among `count` items, wrapping at the ends; null for a key that does not move.
 * `current` may be -1 (nothing active yet): forward keys then go to the first item, backward keys to the last.
 */
export function moveIndex(
  current: number,
  count: number,
  key: string,
  orientation: Orientation,
): number | null {
  if (count <= 0) {
    return null;
  }
  const next = orientation === "vertical" ? "ArrowDown" : "ArrowRight";
  const previous = orientation === "vertical" ? "ArrowUp" : "ArrowLeft";
  switch (key) {
    case next:
      return current < 0 ? 0 : (current + 1) % count;
    case previous:
      return current < 0 ? count - 1 : (current - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
