// The page is an application, not a document: no context menu, and dragging does not select text.
// Listening in the capture phase cancels the events before any element sees them.
export function disableMenu(): void {
  const cancel = (event: Event) => {
    event.preventDefault();
  };
  document.addEventListener('contextmenu', cancel, { capture: true });
  document.addEventListener('selectstart', cancel, { capture: true });
}
