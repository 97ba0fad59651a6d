// Route name -> view. Screens without a view yet fall back to the placeholder.
import type { FunctionComponent } from "preact";
import type { ScreenProps } from "./screen";
import { Splash } from "../core/Splash";
import { ComingSoon } from "./ComingSoon";

export const views: Record<string, FunctionComponent<ScreenProps>> = {
  Splash,
  Wallet: ComingSoon,
  WalletTransactions: ComingSoon,
  Products: ComingSoon,
  ProductsSearch: ComingSoon,
  CreateProduct: ComingSoon,
  Product: ComingSoon,
  EditProduct: ComingSoon,
  DeleteProduct: ComingSoon,
};
