// The window open over the page, for what must stay visible above it. A
// modal dialog lies in the page's top layer and makes the rest of the page
// inert, so the frame's messages are shown inside it while it is open. Each
// window reports the place it keeps for them once opened, and null once
// closed.
import { createContext } from 'react';

export type ModalLayerReport = (messagesPlace: HTMLElement | null) => void;

export const ModalLayer = createContext<ModalLayerReport>(() => {});
