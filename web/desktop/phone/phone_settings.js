// The Phone pane of the Settings dialog: what phone access is and where it is set up. Mounted with
// the settings pane's `mount('phone', {build: (section) => createPhoneSettingsPane(page, section)})`;
// its one button closes the dialog and shows the Phone panel, which refreshes it.
import { html, render } from '../../shared/html.js';

const MARKUP = html`<h3>Phone</h3>
<p>See and answer your sessions from your phone: read the conversation, allow or refuse what Claude asks, send a message.</p>
<div class="row"><button type="button" id="setOpenPhone">Open the Phone panel</button>
<span class="muted">Setting it up and pairing a phone is there: the phone icon on the far left.</span></div>
<h3>How the phone reaches this computer</h3>
<p>Tallowbrook uses Tailscale, a private network between your own devices. The phone and this computer talk to each other directly whenever they can, which keeps it fast. When they cannot, Tailscale passes the traffic on - still encrypted from the phone to this computer, so nobody in between can read it.</p>
<p>Tallowbrook itself listens on this computer only. Nothing is opened to the internet, and only devices signed in to your Tailscale account can reach it.</p>
<h3>Where your sessions are</h3>
<p>On this computer, and nowhere else. No session, prompt or reply is stored on any server: there is no server of ours, and Tailscale cannot read what passes.</p>
<p>The phone keeps its own key and nothing of your sessions. It shows what this computer sends while the page is open.</p>
<p>This computer keeps, for each paired phone: its name, what it may do, and a fingerprint of its key - never the key itself.</p>
<h3>Who else is involved</h3>
<p><b>Tailscale</b> knows which of your devices are online and helps them find each other. It cannot read the traffic.</p>
<p><b>Anthropic, or the model provider you chose</b>, gets what Claude Code sends to get an answer, as always. The phone adds nothing to that.</p>`;

export function createPhoneSettingsPane(page, section) {
  render(section, MARKUP);
  section.querySelector('#setOpenPhone').addEventListener('click', () => {
    const dialog = page.doc.getElementById('dlgSettings');
    if (dialog?.open) dialog.close();
    page.rail?.show('phone');
  });
  return {};
}
