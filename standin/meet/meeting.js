// The stand-in meeting: joins the room named by the address, connects every participant to every other
// with WebRTC (the server only relays offers, answers and candidates), and speaks the embedding protocol:
// it reports "videoConferenceJoined" and "readyToClose" to the page that embeds it (postMessage) or, when
// opened on its own with a hand-off key, through the server; it takes the command "hangup" from either.
"use strict";
(() => {
  const fragment = new URLSearchParams(location.hash.slice(1));
  let config = {};
  try {
    config = JSON.parse(fragment.get("config") || "{}") || {};
  } catch {
    config = {};
  }
  const handoff = fragment.get("handoff") || "";
  const room = decodeURIComponent(location.pathname.split("/").pop() || "");
  const overwrite = config.configOverwrite || {};
  const user = config.userInfo || {};
  const embedded = window.parent !== window;

  const stage = document.getElementById("stage");
  const statusLine = document.getElementById("status");
  const toolbar = document.getElementById("toolbar");
  const peers = new Map();
  // What tests read: the state of the meeting as this participant sees it.
  const state = { room, joined: false, left: false, id: "", videoOn: false, audioOn: false, error: "" };
  window.__meeting = state;
  let socket = null;
  let local = null;

  function say(text) {
    statusLine.textContent = text;
  }

  function emit(name) {
    if (embedded) window.parent.postMessage({ velmoraMeeting: true, event: name, roomName: room }, "*");
    if (handoff && socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "event", name }));
  }

  function tile(id, name, stream, isLocal) {
    let box = document.getElementById("tile-" + id);
    if (!box) {
      box = document.createElement("div");
      box.id = "tile-" + id;
      box.className = isLocal ? "tile local" : "tile remote";
      const video = document.createElement("video");
      video.autoplay = true;
      video.playsInline = true;
      video.muted = isLocal;
      video.dataset.frames = "0";
      const label = document.createElement("span");
      label.className = "name";
      label.textContent = name;
      box.append(video, label);
      stage.append(box);
      // Count the frames shown, so that anyone can tell a picture is really arriving.
      const count = () => {
        video.dataset.frames = String(Number(video.dataset.frames) + 1);
        video.requestVideoFrameCallback(count);
      };
      if ("requestVideoFrameCallback" in video) video.requestVideoFrameCallback(count);
    }
    const video = box.querySelector("video");
    if (video.srcObject !== stream) video.srcObject = stream;
    video.play().catch(() => {});
  }

  function signal(to, data) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "signal", to, data }));
  }

  function connection(id) {
    let entry = peers.get(id);
    if (entry) return entry;
    const pc = new RTCPeerConnection({ iceServers: [] });
    entry = { pc, pending: [] };
    peers.set(id, entry);
    local.getTracks().forEach((track) => pc.addTrack(track, local));
    pc.onicecandidate = (event) => {
      if (event.candidate) signal(id, { candidate: event.candidate.toJSON() });
    };
    pc.ontrack = (event) => {
      const stream = event.streams[0] || new MediaStream([event.track]);
      tile(id, "", stream, false);
    };
    return entry;
  }

  async function onSignal(from, data) {
    const entry = connection(from);
    const pc = entry.pc;
    if (data.sdp) {
      await pc.setRemoteDescription(data.sdp);
      for (const candidate of entry.pending.splice(0)) await pc.addIceCandidate(candidate);
      if (data.sdp.type === "offer") {
        await pc.setLocalDescription(await pc.createAnswer());
        signal(from, { sdp: pc.localDescription.toJSON() });
      }
    } else if (data.candidate) {
      if (pc.remoteDescription) await pc.addIceCandidate(data.candidate);
      else entry.pending.push(data.candidate);
    }
  }

  async function call(id) {
    const pc = connection(id).pc;
    await pc.setLocalDescription(await pc.createOffer());
    signal(id, { sdp: pc.localDescription.toJSON() });
  }

  function drop(id) {
    const entry = peers.get(id);
    if (!entry) return;
    entry.pc.close();
    peers.delete(id);
    document.getElementById("tile-" + id)?.remove();
  }

  function hangup() {
    if (state.left) return;
    state.left = true;
    for (const id of [...peers.keys()]) drop(id);
    local?.getTracks().forEach((track) => track.stop());
    emit("readyToClose");
    socket?.close();
    stage.replaceChildren();
    const note = document.createElement("div");
    note.className = "left";
    note.textContent = "You have left the meeting.";
    stage.replaceWith(note);
    toolbar.replaceChildren();
    say("");
  }

  function setVideo(on) {
    state.videoOn = on;
    local?.getVideoTracks().forEach((track) => (track.enabled = on));
    toolbar.querySelector(".tb-camera")?.setAttribute("aria-pressed", String(on));
  }

  function setAudio(on) {
    state.audioOn = on;
    local?.getAudioTracks().forEach((track) => (track.enabled = on));
    toolbar.querySelector(".tb-microphone")?.setAttribute("aria-pressed", String(on));
  }

  const actions = {
    camera: () => setVideo(!state.videoOn),
    microphone: () => setAudio(!state.audioOn),
    hangup,
    tileview: () => stage.classList.toggle("tiles-off"),
    fullscreen: () => (document.fullscreenElement ? document.exitFullscreen() : document.body.requestFullscreen()),
  };
  const labels = { camera: "Camera", microphone: "Microphone", hangup: "Leave", tileview: "Tiles", fullscreen: "Full screen" };

  function drawToolbar() {
    const names = Array.isArray(overwrite.toolbarButtons) ? overwrite.toolbarButtons : Object.keys(actions);
    for (const name of names) {
      if (typeof name !== "string") continue;
      const button = document.createElement("button");
      button.type = "button";
      button.className = "tb-" + name + (name === "hangup" ? " hangup" : "");
      button.textContent = labels[name] || name;
      const action = actions[name];
      if (action) button.addEventListener("click", action);
      else button.disabled = true;
      toolbar.append(button);
    }
  }

  async function media() {
    const height = overwrite.constraints?.video?.height;
    try {
      return await navigator.mediaDevices.getUserMedia({ audio: true, video: height ? { height } : true });
    } catch (error) {
      if (error.name !== "OverconstrainedError") throw error;
      return navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    }
  }

  async function join() {
    if (!room) {
      say("No room.");
      return;
    }
    drawToolbar();
    say("Joining…");
    try {
      local = await media();
    } catch (error) {
      state.error = String(error && error.name);
      say("The camera and microphone are not available: " + state.error);
      return;
    }
    tile("local", user.displayName || "", local, true);
    setVideo(!overwrite.startWithVideoMuted);
    setAudio(!overwrite.startWithAudioMuted);
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const base = location.pathname.slice(0, location.pathname.lastIndexOf("/"));
    socket = new WebSocket(scheme + "://" + location.host + base + "/ws");
    socket.onopen = () => socket.send(JSON.stringify({ type: "join", room, config, handoff }));
    socket.onmessage = (message) => {
      let frame;
      try {
        frame = JSON.parse(message.data);
      } catch {
        return;
      }
      if (frame.type === "welcome") {
        state.id = frame.id;
        state.joined = true;
        say("");
        frame.peers.forEach((id) => call(id).catch((e) => say(String(e))));
        emit("videoConferenceJoined");
      } else if (frame.type === "signal") {
        onSignal(frame.from, frame.data).catch((e) => say(String(e)));
      } else if (frame.type === "peer-left") {
        drop(frame.id);
      } else if (frame.type === "command" && frame.name === "hangup") {
        hangup();
      } else if (frame.type === "error") {
        say(frame.message);
      }
    };
    socket.onclose = () => {
      if (!state.left) say("The connection to the meeting server was lost.");
    };
  }

  // The embedding page may only ask this meeting to hang up.
  window.addEventListener("message", (event) => {
    if (event.source !== window.parent || !event.data || event.data.velmoraMeetingCommand !== "hangup") return;
    hangup();
  });
  window.addEventListener("pagehide", () => socket?.close());
  join();
})();
