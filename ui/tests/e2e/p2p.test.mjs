/* global window, RTCPeerConnection, crypto */
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A direct chat between the client's own peer (GStreamer's webrtcbin in the core) and Chromium's WebRTC: Ivy
// creates a peer-to-peer chat in the client; Jon is a plain page that speaks the same signalling over the
// stand-in's "signals" channel with RTCPeerConnection. Messages go both ways over the data channel.
const standin = await startStandin();
// Real addresses in the candidates, as a client on another machine would see them.
const browser = await launchBrowser(["--disable-features=WebRtcHideLocalIpsWithMdns"]);
try {
  const ivy = await standin.createUser("ivy", "ivy@example.com");
  const jon = await standin.createUser("jon", "jon@example.com");
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: ivy.access,
    stored_account_refresh_token: ivy.refresh,
    stored_account_username: "ivy",
    stored_account_profile: { username: "ivy", first_name: "Ivy" },
    stored_contacts_velmora: [{ username: "jon", name: "jon", phones: [], emails: [] }],
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    // Jon: answers the first offer, trickles his candidates and keeps what arrives on the channel.
    const peer = await browser.newPage();
    await peer.goto(`http://127.0.0.1:${standin.port}/__standin/mailbox`);
    await peer.evaluate(
      ({ port, token }) =>
        new Promise((resolve, reject) => {
          const state = (window.jon = { received: [], open: false, chat: null, from: null, frames: [] });
          const ws = new WebSocket(`ws://127.0.0.1:${port}/ws/signals/`);
          const send = (frame) => ws.send(JSON.stringify({ ...frame, token }));
          let pc = null;
          const pending = [];
          ws.onopen = () => send({ type: "auth" });
          ws.onerror = () => reject(new Error("the signals channel failed"));
          ws.onmessage = async (event) => {
            if (event.data === "Authentication successful.") return resolve();
            const frame = JSON.parse(event.data);
            state.frames.push(frame.type);
            if (frame.type === "offer" && !pc) {
              state.chat = String(frame.chat_id);
              state.from = frame.from;
              pc = new RTCPeerConnection();
              pc.onicecandidate = (e) => {
                if (e.candidate)
                  send({ type: "candidate", targets: [frame.from], chat_id: frame.chat_id, candidate: e.candidate.toJSON() });
              };
              pc.ondatachannel = (e) => {
                state.label = e.channel.label;
                window.jonChannel = e.channel;
                e.channel.onopen = () => (state.open = true);
                if (e.channel.readyState === "open") state.open = true;
                e.channel.onmessage = (m) => state.received.push(m.data);
              };
              await pc.setRemoteDescription(frame.offer);
              for (const c of pending.splice(0)) await pc.addIceCandidate(c);
              const answer = await pc.createAnswer();
              await pc.setLocalDescription(answer);
              send({
                type: "answer",
                targets: [frame.from],
                from: "jon",
                chat_id: frame.chat_id,
                answer: { type: "answer", sdp: pc.localDescription.sdp },
              });
            } else if (frame.type === "candidate") {
              if (pc && pc.remoteDescription) await pc.addIceCandidate(frame.candidate);
              else pending.push(frame.candidate);
            }
          };
        }),
      { port: standin.port, token: jon.access },
    );

    // Ivy creates the chat with the switch on; her conversation offers again and Jon answers.
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "chats/chat/create?personal=true");
    await page.locator(".create-chat input[name='chat_name']").waitFor({ timeout: 20000 });
    await page.locator("input[name='chat_name']").fill("Ivy and Jon");
    await page.locator("input[name='p2p']").click();
    await page.locator("button.directory-add").click();
    await page.locator(".directory-contacts li[data-username='jon'] button").click();
    await page.locator(".directory-chip[data-username='jon']").waitFor({ timeout: 10000 });
    await page.keyboard.press("Escape");
    await page.locator(".directory-picker").waitFor({ state: "detached", timeout: 10000 });
    check(await page.locator("input[name='p2p']").isChecked(), "the P2P switch did not turn on");
    await page.locator("button.directory-create:not([disabled])").click();
    await page.waitForURL((url) => /^\/chats\/chat\/\d+$/.test(url.pathname), { timeout: 30000 });
    const chatId = new URL(page.url()).pathname.split("/").pop();

    await peer.waitForFunction(() => window.jon.open, null, { timeout: 30000 });
    const jonState = await peer.evaluate(() => window.jon);
    check(jonState.chat === chatId, `Jon was offered chat ${jonState.chat}, not ${chatId}`);
    check(jonState.from === "ivy", `the offer came from ${jonState.from}`);
    check(jonState.label.startsWith("chat_new_chat_id_"), `the channel is labelled ${jonState.label}`);

    // The composer opens once the channel is; Ivy's message reaches Jon's RTCDataChannel as a message record.
    await page.locator(".composer-send:not([disabled])").waitFor({ timeout: 30000 });
    const input = page.locator(".composer-input");
    await input.click();
    await input.pressSequentially("Hello Jon, straight to you");
    await input.press("Enter");
    await page.locator(".msg.own .msg-text", { hasText: "Hello Jon, straight to you" }).waitFor({ timeout: 10000 });
    await peer.waitForFunction(() => window.jon.received.length > 0, null, { timeout: 10000 });
    const record = JSON.parse((await peer.evaluate(() => window.jon.received))[0]);
    check(record.author === "ivy", `the record's author is ${record.author}`);
    check(String(record.chat) === chatId, `the record's chat is ${record.chat}`);
    check(record.content.text.includes("Hello Jon, straight to you"), `the record says ${record.content.text}`);
    check(typeof record.message_id === "string" && record.message_id.length === 36, "no message id");

    // Jon's answer comes back over the same channel and shows in Ivy's conversation.
    await peer.evaluate((chat) => {
      window.jonChannel.send(
        JSON.stringify({
          message_id: crypto.randomUUID(),
          chat_name: "Ivy and Jon",
          chat: Number(chat),
          author: "jon",
          author_avatar: "",
          content: { text: "Hi Ivy, from the browser" },
          creation_datetime: Math.round(Date.now() / 1000),
        }),
      );
    }, chatId);
    await page.locator(".msg:not(.own) .msg-text", { hasText: "Hi Ivy, from the browser" }).waitFor({ timeout: 10000 });
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("p2p e2e passed");
