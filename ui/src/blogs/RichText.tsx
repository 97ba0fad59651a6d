// An element tree from the core drawn as Preact elements: only its tags and the attributes it kept exist.
import type { ComponentChildren } from "preact";
import type { TextNode } from "./types";

export function RichText({ nodes }: { nodes: TextNode[] | undefined }): ComponentChildren {
  return (nodes ?? []).map((node, index) => {
    if (typeof node === "string") return node;
    const children = <RichText nodes={node.children} />;
    const style = node.style || undefined;
    switch (node.tag) {
      case "a":
        return node.href ? (
          <a key={index} href={node.href} target="_blank" rel="noopener noreferrer" style={style}>
            {children}
          </a>
        ) : (
          <span key={index}>{children}</span>
        );
      case "br":
        return <br key={index} />;
      case "p":
        return <p key={index} style={style}>{children}</p>;
      case "b":
        return <b key={index} style={style}>{children}</b>;
      case "strong":
        return <strong key={index} style={style}>{children}</strong>;
      case "i":
        return <i key={index} style={style}>{children}</i>;
      case "em":
        return <em key={index} style={style}>{children}</em>;
      case "u":
        return <u key={index} style={style}>{children}</u>;
      case "del":
        return <del key={index} style={style}>{children}</del>;
      default:
        return <span key={index} style={style}>{children}</span>;
    }
  });
}
