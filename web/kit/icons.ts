// Line icons on a 24×24 grid, drawn with the current colour. Every shape is a path, so one element type
// renders them all.

const ring = (cx: number, cy: number, r: number): string =>
  `M${String(cx - r)} ${String(cy)}a${String(r)} ${String(r)} 0 1 0 ${String(2 * r)} 0a${String(r)} ${String(r)} 0 1 0 ${String(-2 * r)} 0`;

const dot = (cx: number, cy: number): string => ring(cx, cy, 1.1);

const GEAR =
  "M18.79 10.31L21.1 10.63L21.1 13.37L18.79 13.69L18 15.61L19.4 17.47L17.47 19.4L15.61 18L13.69 18.79L13.37 21.1" +
  "L10.63 21.1L10.31 18.79L8.39 18L6.53 19.4L4.6 17.47L6 15.61L5.21 13.69L2.9 13.37L2.9 10.63L5.21 10.31L6 8.39" +
  "L4.6 6.53L6.53 4.6L8.39 6L10.31 5.21L10.63 2.9L13.37 2.9L13.69 5.21L15.61 6L17.47 4.6L19.4 6.53L18 8.39Z";

export const ICONS = {
  home: ["M3.5 10.5 12 3.5l8.5 7", "M5.5 9v11h13V9", "M10 20v-5.5h4V20"],
  bell: ["M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15L6 16.5Z", "M10 20.5a2 2 0 0 0 4 0"],
  tasks: [
    "M10 6.5h10",
    "M10 12h10",
    "M10 17.5h10",
    "M3.5 6.5l1.5 1.5 2.5-2.5",
    "M3.5 12l1.5 1.5 2.5-2.5",
    "M3.5 17.5l1.5 1.5 2.5-2.5",
  ],
  requests: ["M4 13.5 6.2 5h11.6l2.2 8.5", "M4 13.5V19h16v-5.5", "M4 13.5h4.5a3.5 3.5 0 0 0 7 0H20"],
  catalog: [
    "M12 6.5C10 5 7 4.5 3.5 5v13.5c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5V5C17 4.5 14 5 12 6.5Z",
    "M12 6.5V20",
  ],
  monitor: ["M3 12.5h4l2.5-6.5 5 13 2.5-6.5h4"],
  alert: ["M12 4 2.8 19.5h18.4L12 4Z", "M12 10v4.5", dot(12, 17)],
  reports: ["M4 20h16", "M7 16.5V12", "M12 16.5V6.5", "M17 16.5V9.5"],
  ai: [
    "M11 3.5l1.7 4.8 4.8 1.7-4.8 1.7L11 16.5l-1.7-4.8L4.5 10l4.8-1.7L11 3.5Z",
    "M18 14.5l.8 2 2 .8-2 .8-.8 2-.8-2-2-.8 2-.8.8-2Z",
  ],
  dashboard: ["M4 4h7v9H4z", "M13 4h7v5h-7z", "M13 11h7v9h-7z", "M4 15h7v5H4z"],
  settings: [GEAR, ring(12, 12, 3)],
  shield: ["M12 3.5l7.5 3v5.5c0 4.3-3.2 7.8-7.5 8.7-4.3-.9-7.5-4.4-7.5-8.7V6.5l7.5-3Z", "M9 12l2 2 4-4"],
  user: [ring(12, 8, 4), "M4.5 20.5c0-3.6 3.4-6 7.5-6s7.5 2.4 7.5 6"],
  users: [
    ring(9, 8, 3.5),
    "M2.5 20c0-3.3 2.9-5.5 6.5-5.5s6.5 2.2 6.5 5.5",
    "M15.5 4.8a3.4 3.4 0 0 1 0 6.4",
    "M17.5 14.8c2.3.6 4 2.5 4 5.2",
  ],
  team: [
    ring(12, 7, 2.5),
    ring(5.5, 10, 2),
    ring(18.5, 10, 2),
    "M8 20v-2.5a4 4 0 0 1 8 0V20",
    "M2.5 19.5v-1a3 3 0 0 1 4.2-2.8",
    "M21.5 19.5v-1a3 3 0 0 0-4.2-2.8",
  ],
  key: [ring(8, 16, 4), "M10.9 13.1 20 4", "M15.5 8.5l2.5 2.5", "M18 6l2.5 2.5"],
  plug: ["M9 3.5v4.5", "M15 3.5v4.5", "M6.5 8h11v3a5.5 5.5 0 0 1-11 0V8Z", "M12 16.5v4"],
  model: [
    "M3.5 5h6v5h-6z",
    ring(17, 7.5, 2.5),
    "M9.5 7.5h5",
    "M17 10v4",
    "M14 14h6v5.5h-6z",
    "M6.5 10v6.5H14",
  ],
  category: ["M3.5 3.5h7.5l9.5 9.5-7.5 7.5-9.5-9.5V3.5Z", ring(8, 8, 1.5)],
  template: ["M4 4h16v16H4z", "M4 9h16", "M10 9v11"],
  document: ["M6 3h8l5 5v13H6z", "M14 3v5h5", "M9 13h7", "M9 17h5"],
  calendar: ["M4 6h16v14H4z", "M4 10.5h16", "M8 3.5V8", "M16 3.5V8"],
  building: ["M5 20.5V4h10v16.5", "M15 9h4v11.5", "M3 20.5h18", "M8 8h4", "M8 12h4", "M8 16h4"],
  menu: ["M4 6.5h16", "M4 12h16", "M4 17.5h16"],
  close: ["M6 6l12 12", "M18 6 6 18"],
  sun: [
    ring(12, 12, 4),
    "M12 2.5v2",
    "M12 19.5v2",
    "M2.5 12h2",
    "M19.5 12h2",
    "M5.3 5.3l1.4 1.4",
    "M17.3 17.3l1.4 1.4",
    "M5.3 18.7l1.4-1.4",
    "M17.3 6.7l1.4-1.4",
  ],
  moon: ["M19.5 14.5A8 8 0 0 1 9.5 4.5a8 8 0 1 0 10 10Z"],
  "chevron-left": ["M15 5l-7 7 7 7"],
  "chevron-right": ["M9 5l7 7-7 7"],
  "chevron-down": ["M5 9l7 7 7-7"],
  "chevron-up": ["M5 15l7-7 7 7"],
  "arrow-left": ["M19.5 12h-15", "M10.5 6l-6 6 6 6"],
  "arrow-right": ["M4.5 12h15", "M13.5 6l6 6-6 6"],
  plus: ["M12 5v14", "M5 12h14"],
  minus: ["M5 12h14"],
  search: [ring(10.5, 10.5, 6.5), "M15.5 15.5 20 20"],
  filter: ["M4 5h16l-6 7.5V19l-4 1.5v-8L4 5Z"],
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  copy: ["M9 9h11v11H9z", "M5.5 15H4V4h11v1.5"],
  more: [dot(5, 12), dot(12, 12), dot(19, 12)],
  logout: ["M10 4H4.5v16H10", "M15 8l4 4-4 4", "M19 12H9"],
  refresh: [
    "M19.5 10.5A8 8 0 0 0 5.3 7.5L4 9",
    "M4 4.5V9h4.5",
    "M4.5 13.5a8 8 0 0 0 14.2 3L20 15",
    "M20 19.5V15h-4.5",
  ],
  play: ["M7.5 4.5v15L19 12 7.5 4.5Z"],
  edit: ["M4 20h4L19 9l-4-4L4 16v4Z", "M13.5 6.5l4 4"],
  trash: ["M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13", "M10 11v5.5", "M14 11v5.5"],
  clock: [ring(12, 12, 8.5), "M12 7v5l3.5 2"],
  info: [ring(12, 12, 8.5), "M12 11v5.5", dot(12, 7.8)],
  external: ["M14 4h6v6", "M20 4l-9 9", "M18 14v6H4V6h6"],
  download: ["M12 4v11", "M7 10l5 5 5-5", "M4 20h16"],
  upload: ["M12 16V5", "M7 10l5-5 5 5", "M4 20h16"],
  eye: ["M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z", ring(12, 12, 3)],
  lock: ["M5 11h14v9.5H5z", "M8 11V7.5a4 4 0 0 1 8 0V11"],
  mail: ["M3.5 5.5h17v13h-17z", "M3.5 6.5 12 13l8.5-6.5"],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICONS;

export function isIconName(name: string): name is IconName {
  return Object.hasOwn(ICONS, name);
}
