// The arguments of `open_in_editor` for a file (and a place in it) with the user's editor settings.
export function editorArgs(settings, file, line, col) {
  return {
    editor: settings?.editor || 'auto',
    custom: settings?.editorCustom || '',
    file,
    line: line ?? null,
    col: col ?? null,
  };
}
