// The terminal widget, loaded with the first console that opens.
export { Terminal } from '@xterm/xterm';
