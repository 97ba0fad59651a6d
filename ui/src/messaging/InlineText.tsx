// Message text with its inline formatting, drawn as elements: the markup is parsed inertly and only plain
// formatting tags (without any attribute) survive; everything else becomes its text. Nothing is ever
// inserted as HTML.
import type { ComponentChildren } from "preact";

const allowed = new Set(["b", "strong", "i", "em", "u", "s", "del", "code", "br", "span"]);

function render(node: Node, key: number): ComponentChildren {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent;
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const element = node as Element;
  const children = Array.from(element.childNodes).map((child, index) => render(child, index));
  const tag = element.tagName.toLowerCase();
  if (!allowed.has(tag)) return children;
  if (tag === "br") return " ";
  const Tag = tag as "b";
  return <Tag key={key}>{children}</Tag>;
}

export function InlineText({ html }: { html: string }) {
  // A template's content is inert: no script runs and nothing loads while it is parsed.
  const template = document.createElement("template");
  template.innerHTML = html;
  return <>{Array.from(template.content.childNodes).map((node, index) => render(node, index))}</>;
}
