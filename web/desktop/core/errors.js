// Error texts of back-end calls as the page shows and logs them.

export function errorText(error) {
  if (typeof error === 'string') return error;
  return String(error?.message ?? error);
}

// A command this build does not have yet: its data is simply empty.
export function isMissingCommand(error) {
  return /^Command \S+ not found$/.test(errorText(error));
}
