// The page's only way to the client core. Two transports, one protocol:
//   desktop: WebKit script message handler "bridge" (reply = answer text), events through window.__velmoraBridge
//   browser: WebSocket at /bridge of velmora-web
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

interface Request {
  resolve: (value: Json) => void;
  reject: (error: Error) => void;
}

type Listener = (data: Json) => void;

interface Answer {
  id?: number;
  result?: Json;
  error?: { message: string };
  event?: string;
  data?: Json;
}

interface WebKitHandler {
  postMessage(text: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: WebKitHandler } };
    __velmoraBridge?: (text: string) => void;
  }
}

export class Bridge {
  private nextId = 1;
  private pending = new Map<number, Request>();
  private listeners = new Map<string, Set<Listener>>();
  private socket?: WebSocket;
  private ready: Promise<void>;

  constructor() {
    window.__velmoraBridge = (text) => this.receive(text);
    const handler = window.webkit?.messageHandlers?.bridge;
    if (handler) {
      this.ready = Promise.resolve();
    } else {
      const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/bridge`;
      const socket = new WebSocket(url);
      this.socket = socket;
      this.ready = new Promise((resolve, reject) => {
        socket.onopen = () => resolve();
        socket.onerror = () => reject(new Error("bridge unavailable"));
      });
      socket.onmessage = (message) => this.receive(String(message.data));
    }
  }

  async call(method: string, params: Json = {}): Promise<Json> {
    await this.ready;
    const id = this.nextId++;
    const text = JSON.stringify({ id, method, params });
    const handler = window.webkit?.messageHandlers?.bridge;
    if (handler) {
      return this.settle(JSON.parse(await handler.postMessage(text)) as Answer);
    }
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket?.send(text);
    });
  }

  on(event: string, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(listener);
    return () => set?.delete(listener);
  }

  private settle(answer: Answer): Json {
    if (answer.error) throw new Error(answer.error.message);
    return answer.result ?? null;
  }

  private receive(text: string): void {
    let answer: Answer;
    try {
      answer = JSON.parse(text) as Answer;
    } catch {
      return;
    }
    if (answer.event !== undefined) {
      this.listeners.get(answer.event)?.forEach((listener) => listener(answer.data ?? null));
      return;
    }
    if (answer.id === undefined) return;
    const request = this.pending.get(answer.id);
    if (!request) return;
    this.pending.delete(answer.id);
    if (answer.error) request.reject(new Error(answer.error.message));
    else request.resolve(answer.result ?? null);
  }
}

export const bridge = new Bridge();
