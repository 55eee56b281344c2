// Web addresses in a console, written as OSC 8 hyperlinks or as plain text: both open through
// the shell's opener, which opens only the addresses it allows. xterm's own default would ask
// with a browser dialog and navigate the page.

// open(uri) -> promise; showNote(text, kind).
export function webLinkOpener(open, showNote) {
  return (uri) => {
    Promise.resolve()
      .then(() => open(uri))
      .catch((error) => showNote(`Could not open the link: ${error?.message ?? error}`, 'err'));
  };
}

// The terminal's handler of OSC 8 links; the address shows as the element's tooltip. Every scheme is handed over, so that mailto: and tel:
// links work too; the opener refuses the rest.
export function hyperlinkHandler(openWeb, element) {
  return {
    allowNonHttpProtocols: true,
    activate: (event, uri) => openWeb(uri),
    hover: (event, uri) => (element.title = uri),
    leave: () => element.removeAttribute('title'),
  };
}
