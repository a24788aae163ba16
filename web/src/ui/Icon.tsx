// The frame's line icons: drawn on a 24-unit square with the current colour,
// no fill, round caps and joins. Decorative: the control that holds one
// carries the name.
import type { ReactElement } from 'react';

export type IconName =
  | 'dialogue'
  | 'dossiers'
  | 'folder'
  | 'sources'
  | 'account'
  | 'plus'
  | 'search'
  | 'file'
  | 'note'
  | 'info'
  | 'download'
  | 'trash'
  | 'edit'
  | 'upload'
  | 'sync'
  | 'chevronLeft'
  | 'chevronRight'
  | 'close';

const DRAWINGS: Readonly<Record<IconName, ReactElement>> = {
  dialogue: (
    <>
      <path d="M4 5.5h16v10H11l-4.5 3.5v-3.5H4z" />
      <path d="M8 9.5h8M8 12.5h5" />
    </>
  ),
  dossiers: (
    <>
      <path d="M3.5 7.5h6l1.5 2h9.5v9h-17z" />
      <path d="M6 5h5l1.5 2" />
    </>
  ),
  folder: <path d="M3.5 6.5h6l1.5 2h9.5v10h-17z" />,
  sources: (
    <>
      <path d="M5 4.5h10.5l3.5 3.5v11.5H5z" />
      <path d="M8.5 10h7M8.5 13h7M8.5 16h4.5" />
    </>
  ),
  account: (
    <>
      <circle cx="12" cy="8.5" r="3.5" />
      <path d="M5 19.5c1.2-3.6 4-5.5 7-5.5s5.8 1.9 7 5.5" />
    </>
  ),
  plus: <path d="M12 5v14M5 12h14" />,
  search: (
    <>
      <circle cx="10.5" cy="10.5" r="5.5" />
      <path d="M14.5 14.5 19.5 19.5" />
    </>
  ),
  file: (
    <>
      <path d="M6 3.5h8l4 4v13H6z" />
      <path d="M14 3.5v4h4" />
    </>
  ),
  note: (
    <>
      <path d="M5 4.5h14v15H5z" />
      <path d="M8.5 9h7M8.5 12h7M8.5 15h4" />
    </>
  ),
  info: (
    <>
      <path d="M12 3.5 19.4 7.75v8.5L12 20.5l-7.4-4.25v-8.5z" />
      <path d="M12 11v5M12 8h.01" />
    </>
  ),
  download: <path d="M12 4.5v11M7.5 11l4.5 4.5 4.5-4.5M5 19.5h14" />,
  trash: (
    <>
      <path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5h9l1-12.5" />
      <path d="M10.5 10.5v6M13.5 10.5v6" />
    </>
  ),
  edit: <path d="M5 19l1-4 9.5-9.5 3 3L9 18zM13.5 7.5l3 3" />,
  upload: <path d="M12 15.5v-11M7.5 9 12 4.5 16.5 9M5 19.5h14" />,
  sync: (
    <>
      <path d="M18.5 9.5A7 7 0 0 0 6 7.5M5.5 14.5A7 7 0 0 0 18 16.5" />
      <path d="M6 3.5v4h4M18 20.5v-4h-4" />
    </>
  ),
  chevronLeft: <path d="M14.5 6 8.5 12l6 6" />,
  chevronRight: <path d="M9.5 6l6 6-6 6" />,
  close: <path d="M6.5 6.5l11 11M17.5 6.5l-11 11" />,
};

export interface IconProps {
  name: IconName;
  size?: number;
  className?: string;
}

export function Icon({ name, size = 16, className }: IconProps) {
  return (
    <svg
      className={className === undefined ? 'icon' : `icon ${className}`}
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
      {DRAWINGS[name]}
    </svg>
  );
}
