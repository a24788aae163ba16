// The line icons of these screens: drawn on a 24-unit square, no fill, in the
// current colour, with round caps and joins. Decorative: the control that
// carries one has its own name.
import type { ReactNode } from 'react';

const PATHS = {
  folder: <path d="M3 6.5h6l2 2.5h10v9.5H3z" />,
  plus: <path d="M12 5v14M5 12h14" />,
  search: (
    <>
      <circle cx="10.5" cy="10.5" r="6" />
      <path d="M15 15l5 5" />
    </>
  ),
  file: <path d="M6 3h8l4 4v14H6zM14 3v4h4" />,
  note: <path d="M5 4h14v16H5zM8 9h8M8 13h8M8 17h5" />,
  info: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v6M12 7.5v.5" />
    </>
  ),
  download: <path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19h14" />,
  trash: <path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5M14 11v5" />,
  edit: <path d="M15.5 4.5l4 4L9 19H5v-4z" />,
  upload: <path d="M12 15V4M7.5 8.5L12 4l4.5 4.5M5 19h14" />,
  sync: <path d="M19 9a7.5 7.5 0 0 0-13.5-2L4 9M5 15a7.5 7.5 0 0 0 13.5 2L20 15M4 4.5V9h4.5M20 19.5V15h-4.5" />,
} satisfies Record<string, ReactNode>;

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 16, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <svg
      className={className === undefined ? 'zv-icon' : `zv-icon ${className}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.65}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {PATHS[name]}
    </svg>
  );
}
