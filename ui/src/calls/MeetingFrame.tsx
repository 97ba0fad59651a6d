// The meeting in a frame of its own origin. The frame's sandbox leaves it scripts and its own origin (its
// signalling socket, the camera it is allowed) and nothing else: no navigation of this page, no pop-ups, no
// forms. Of everything the frame posts, only the meeting's two events from that frame and origin reach the
// core; the only thing sent to it is the hang-up.
import { useEffect, useRef } from "preact/hooks";
import type { Act } from "./types";

const events = new Set(["videoConferenceJoined", "readyToClose"]);

export function MeetingFrame({ url, origin, title, act }: { url: string; origin: string; title: string; act: Act }) {
  const frame = useRef<HTMLIFrameElement>(null);
  // The shell hands a new `act` on every render; the listener must stay the same one for the frame's life.
  const send = useRef(act);
  send.current = act;
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (event.origin !== origin || event.source !== frame.current?.contentWindow) return;
      const data: unknown = event.data;
      if (typeof data !== "object" || data === null) return;
      const message = data as { velmoraMeeting?: unknown; event?: unknown };
      if (message.velmoraMeeting !== true || typeof message.event !== "string" || !events.has(message.event)) return;
      void send.current("meeting_event", { name: message.event });
    };
    window.addEventListener("message", onMessage);
    const shown = frame.current;
    return () => {
      window.removeEventListener("message", onMessage);
      // Leaving the screen leaves the meeting.
      shown?.contentWindow?.postMessage({ velmoraMeetingCommand: "hangup" }, origin);
    };
  }, [origin]);
  return (
    <iframe
      ref={frame}
      class="meeting-frame"
      src={url}
      title={title}
      sandbox="allow-scripts allow-same-origin"
      allow="camera; microphone; display-capture; fullscreen; autoplay"
      referrerpolicy="no-referrer"
    />
  );
}
